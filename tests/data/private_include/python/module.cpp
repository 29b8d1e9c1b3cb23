#include <vector>
#include "modern/tree.h"
  #  include "carrying.h"
