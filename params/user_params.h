// SPDX-License-Identifier: MIT
// The engine's parameters from the user's: what a run reads at each window.
#pragma once

#include "params/parameters.h"
#include "dsp/shape.h"

// Sets normalize, the volume, the band count and the sound options (band
// spacing and range, noise, dry signal, formant shift, built-in carrier and
// its notes) as the resolver has them from the user's parameters
// (params/resolve.h, band range as given); the paths, the window and the
// rate are left as they are.
void vocode_params_from_user(VocodeParams* params, const VocodeUserParams* user);
