/* The comparison tokenizer for the interpretation benchmark: reads an XML
   file with expat in 64 KiB blocks and counts its start tags, doing nothing
   else with them. */
#include <expat.h>
#include <stdio.h>

static void XMLCALL on_start(void *data, const XML_Char *name, const XML_Char **attrs) {
  (void)name;
  (void)attrs;
  ++*(long *)data;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: expat_tokenize FILE\n");
    return 2;
  }
  FILE *fp = fopen(argv[1], "rb");
  if (!fp) {
    perror(argv[1]);
    return 1;
  }
  long tags = 0;
  XML_Parser parser = XML_ParserCreate(NULL);
  XML_SetUserData(parser, &tags);
  XML_SetStartElementHandler(parser, on_start);
  int ok = 1;
  for (int done = 0; ok && !done;) {
    void *block = XML_GetBuffer(parser, 1 << 16);
    size_t n = fread(block, 1, 1 << 16, fp);
    done = n < (1 << 16);
    ok = XML_ParseBuffer(parser, (int)n, done) != XML_STATUS_ERROR;
  }
  if (!ok) fprintf(stderr, "%s: %s\n", argv[1], XML_ErrorString(XML_GetErrorCode(parser)));
  XML_ParserFree(parser);
  fclose(fp);
  printf("%ld tags\n", tags);
  return ok ? 0 : 1;
}
