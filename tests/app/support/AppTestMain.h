#pragma once
// The one main of the window tests (tests/app, tests/app/en and tests/tsan):
// the offscreen platform unless another is set, a QApplication, then the tests.
//
// A suite that needs more than that defines one of the hooks below, once, at
// namespace scope in its own file; the main's own definitions are weak and do
// nothing, so a suite's definition takes their place.

class QApplication;

// Called first, before anything else. A suite whose program starts itself
// again as a second process (to hold a busy flag from outside, to run a
// planted race under the thread checker) recognises its arguments here and
// answers the second process's exit code; -1 goes on with the tests.
int AppTestChildMode(int argc, char** argv);

// Called before the application exists: what Qt must find when it starts.
void AppTestBeforeApplication();

// Called once the application exists, before the tests run.
void AppTestWithApplication(QApplication& app);
