// Key statistics: the per-race record and the totals kept in keys.cfg.
#include "race/keystats.h"

std::map<int, KeyStat> keyStats;
const char* keysFile = "keys.cfg";
