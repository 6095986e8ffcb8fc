// The toolbar's pictures, drawn here so the program carries no artwork of others.
#pragma once

#include <QIcon>

// Picture of toolbar button 1..16; a null icon for the buttons without one.
QIcon toolbarIcon(int button);
// The splash window's logo: a scope screen with a trace.
QPixmap scopeLogo(int size);
