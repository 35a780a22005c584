// kpx_encode IN OUT [PASSES [SEGMENT]]: writes IN compressed, for making
// seed inputs of the compressed readers.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "kpx_encoder.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: kpx_encode IN OUT [PASSES [SEGMENT]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int passes = argc > 3 ? atoi(argv[3]) : 3;
  size_t segment = argc > 4 ? size_t(atol(argv[4])) : 4096;
  std::ofstream(argv[2], std::ios::binary) << kpx_file(text, passes, segment);
  return 0;
}
