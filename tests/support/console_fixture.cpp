#include "support/console_fixture.h"
