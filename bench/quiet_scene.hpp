// The viewer's start-up for a benchmark, whose standard output carries its figures.
#pragma once

#include "app/app.hpp"

#include <unistd.h>

#include <cstdio>

// initScene prints the instructions; they go to /dev/null here.
inline void initSceneQuietly() {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return;
    initScene();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}
