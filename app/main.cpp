// Placeholder entry until the main window lands.
#include <cstdio>
int main() {
  std::puts("VQPtest: the application window is not built yet.");
  return 0;
}
