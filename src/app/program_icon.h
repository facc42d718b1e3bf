// The program icon, 64 x 64 pixels with 32 bits per pixel, drawn in code.
#pragma once

#include <QIcon>

QIcon drawProgramIcon();
