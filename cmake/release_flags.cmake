# Loaded where CMake initialises its per-configuration flags (CMAKE_USER_MAKE_RULES_OVERRIDE_CXX):
# this only sets the default of the cache entry, the flags of core_sources.txt.
include(${CMAKE_CURRENT_LIST_DIR}/core_sources.cmake)
set(CMAKE_CXX_FLAGS_RELEASE_INIT "${dorvak_core_flags}")
