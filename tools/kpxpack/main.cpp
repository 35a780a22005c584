// qz3d-kpxpack: packs any file into the viewer's compressed format, or unpacks
// one with the viewer's own decoder, so that what it writes is what qz3d reads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/kpx.h"

namespace {

const char *const usage = "usage: qz3d-kpxpack IN OUT | qz3d-kpxpack -d IN OUT\n";

int fail(const char *what, const char *path) {
  fprintf(stderr, "qz3d-kpxpack: %s '%s': %s\n", what, path, strerror(errno));
  return 1;
}

// "-" names standard input or output.
bool is_standard(const char *path) { return strcmp(path, "-") == 0; }

bool read_whole(const char *path, std::string *data) {
  FILE *f = is_standard(path) ? stdin : fopen(path, "rb");
  if (!f) return false;
  char chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data->append(chunk, n);
  bool ok = !ferror(f);
  if (f != stdin) fclose(f);
  return ok;
}

bool write_whole(const char *path, const void *data, size_t size) {
  FILE *f = is_standard(path) ? stdout : fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return (f == stdout ? fflush(f) : fclose(f)) == 0 && ok;
}

int pack(const char *in, const char *out) {
  std::string data;
  if (!read_whole(in, &data)) return fail("cannot read", in);
  std::string packed = kpx_pack(data);
  if (!write_whole(out, packed.data(), packed.size())) return fail("cannot write", out);
  return 0;
}

// The decoder prints its own line for a file it cannot read.
int unpack(const char *in, const char *out) {
  unsigned char *text = nullptr;
  long size = 0;
  // The decoder reads a named file; standard input has one on Linux.
  if (!QZKpx_Decompress_File2Buffer(is_standard(in) ? "/dev/stdin" : in, &text, &size)) {
    fflush(stdout);
    fprintf(stderr, "qz3d-kpxpack: '%s' is not a readable compressed file\n", in);
    return 1;
  }
  bool ok = write_whole(out, text, size_t(size));
  delete[] text;
  return ok ? 0 : fail("cannot write", out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && (argv[1][0] != '-' || is_standard(argv[1]))) return pack(argv[1], argv[2]);
  if (argc == 4 && strcmp(argv[1], "-d") == 0) return unpack(argv[2], argv[3]);
  fputs(usage, stderr);
  return 2;
}
