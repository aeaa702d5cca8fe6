# Loaded where CMake initialises its per-configuration flags (CMAKE_USER_MAKE_RULES_OVERRIDE_CXX):
# this only sets the default of the cache entry.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
