#include "driver/download/download_contents.h"
