#include "html/html_out.h"

#include <gtest/gtest.h>
