/*
 * Initialises, runs a requested glTF export, then alternates drawing and message handling.
 */
#include "app/app.h"

int main(int argc, char **argv) {
  QZ_Init(argc, argv);
  if (QZ_gltf_path[0]) QZ_export_gltf();
  for (;;) {
    DisplayFunct();
    QZ_PumpMessages();
  }
}
