// The threaded conversion service: one picture conversion split over a fixed set of worker threads.
#pragma once
#include <cstdint>

// Workers for a processor count: one each, 2 when fewer than 2, twice the count for 4 to 6, at most 12.
uint32_t mvThreadedWorkerCount(uint32_t processors);
