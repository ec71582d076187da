#include "VQPSlaveAR.h"

void TSlaveAutoRepeater::Execute() {
  while (HoldPoint() && Pause(20)) {
  }
}
