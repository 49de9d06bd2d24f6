// The Access fixtures' folder, the one source the build gives it to: a path
// of this machine in a compile definition would make every test source a
// new compilation in each clone, where ccache serves the rest.
#include "tests/native/fixture_dir.h"

const char* JetFixtureDir() { return JET_FIXTURE_DIR; }
