/*
 * Defines the one shared CurrentSample, starting with every field 0.
 */
#include "track/track_state.h"

CurrentSample currentSample;
