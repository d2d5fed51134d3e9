// SPDX-License-Identifier: MIT
#include "params/user_params.h"

#include "params/resolve.h"

void vocode_params_from_user(VocodeParams* params, const VocodeUserParams* user) {
    // The front end has filled in the band range and made the checks that
    // need no rate; those that need it come once the modulator is open.
    VocodeResolved resolved;
    vocode_params_resolve(user, VOCODE_RANGE_AS_GIVEN, 0, &resolved);
    VocodeParams& engine = resolved.engine;
    engine.modulator_path = params->modulator_path;
    engine.carrier_path = params->carrier_path;
    engine.output_path = params->output_path;
    engine.window_length = params->window_length;
    engine.window_overlap = params->window_overlap;
    engine.modulator_rate = params->modulator_rate;
    *params = engine;
}
