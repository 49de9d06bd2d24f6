// Where the Access test files lie (../shared/fixtures/mdb beside the clone,
// or the build's -DJET_FIXTURE_DIR).
#pragma once

const char* JetFixtureDir();
