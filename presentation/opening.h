// SPDX-License-Identifier: GPL-2.0-or-later
//
// The opening: the growing word, the title drawn in circles, the chomping
// creatures, and the title card that waits for a key.
#pragma once

// The word "KROVA" growing and changing colour; ends by calling title().
void intro();
// The word WORM drawn letter by letter out of circles, then the face.
void title();
// Two chomping creatures crossing the screen, ending in a burst of circles.
void picture();
// The red title texts over the finished picture; waits for one key, then
// clears the screen. Leaves font 0 at size 1 in force.
void titlecard();
