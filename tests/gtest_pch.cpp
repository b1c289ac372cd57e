// Anchors the precompiled test headers (see tests/CMakeLists.txt): every
// test target reuses the headers this target compiles once per build.
