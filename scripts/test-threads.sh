#!/usr/bin/env bash
# Builds the suites whose code runs on several threads with ThreadSanitizer and runs them: the
# background indexing and coordination suites whole, and the thread tests of the platform stand-ins (events,
# critical sections, threads, named mutexes, the dictionary's locks, the engine's threads, on both
# backends) and the engine's key builds (their scanner and merge threads, a stop from another
# thread, writers of this and other processes during a build, a full disk on any thread of a
# build, writers during a build on a linked file). The builds killed in children are left out:
# they add little thread work and a long run.
# VORMAK_WERROR=ON in the environment turns warnings into errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure-deps.sh
cmake --preset tsan -DVORMAK_WERROR="${VORMAK_WERROR:-OFF}" >/dev/null
cmake --build --preset tsan --target indexing_tests coordination_tests platform_tests dictionary_tests btrieve_tests
ctest --preset tsan -L '^(indexing_tests|coordination_tests)$'
ctest --preset tsan -R '^(CEvent|CCriticalSection|CSingleLock|AfxBeginThread|NamedMutex|CriticalSection|DictionaryThreads)\.|^Backends/Btrv(File|Sharing)Test\.Threads|^BtrvOnlineBuildTest\.|^BtrvFaultTest\.ABuild|^BtrvServerBuildTest\.Writers'
