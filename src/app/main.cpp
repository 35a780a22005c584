#include "app/app.h"

int main(int argc, char **argv) {
  QZ_Init(argc, argv);
  for (;;) {
    DisplayFunct();
    QZ_PumpMessages();
  }
}
