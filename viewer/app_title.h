// The application's title, the caption of the viewer's message boxes.
#pragma once

#include <string>

std::string AppTitle();
