#include "params/user_params.h"

void vocode_params_from_user(VocodeParams* params, const VocodeUserParams* user) {
    params->normalize = user->normalize;
    params->volume = user->volume;
    params->band_count = user->band_count;
    params->band_spacing = user->band_spacing;
    params->low_hz = user->low_hz;
    params->high_hz = user->high_hz;
    params->noise_percent = user->noise_percent;
    params->dry_percent = user->dry_percent;
    params->formant_shift = user->formant_shift;
    params->carrier_synth = user->carrier_synth;
    params->pitch_count = user->pitch_count;
    for (int i = 0; i < VOCODE_MAX_NOTES; i++) params->pitch_hz[i] = user->pitch_hz[i];
}
