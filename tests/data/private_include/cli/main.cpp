#include "engine.h"
#include "page.h"
#include "stages.h"
