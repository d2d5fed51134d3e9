# SPDX-License-Identifier: MIT
# Shared parts of bench/run-quality and bench/run-bank-study, sourced by both:
# the test voices, the carriers, the LV2 peers and their renders. The caller
# sets PROG (its name, for messages), ROOT and DATA_DIR first.
#
# Voices (each the modulator of its own column):
#   espeak     espeak-ng speaking a fixed text
#   en-female  recorded prompts of a US English woman, from Debian's
#              asterisk-core-sounds-en-g722 (16 kHz G.722)
#   it-male    recorded prompts of an Italian man, from Debian's
#              asterisk-core-sounds-it-g722
# The recorded voices are two prompts of the package, joined and cut to 22 s,
# peak-normalised to -3 dB; their packages are fetched with apt-get download
# into DATA_DIR/packages and unpacked there (never installed).
# Every sound is 44.1 kHz 16-bit mono, made without dither and with sox's
# fixed noise seed, so that every run gives the same bytes.

RATE=44100
MAX_LAG_MS=60
STOI=$ROOT/bench/stoi.py

LV2_VOCODER=http://home.gna.org/lv2vocoder/1
CALF_VOCODER=http://calf.sourceforge.net/plugins/Vocoder
MDA_VOCODER=http://drobilla.net/plugins/mda/Vocoder

ALL_VOICES=(espeak en-female it-male)
declare -A VOICE_NAME=([espeak]="espeak-ng" [en-female]="English woman" [it-male]="Italian man")
declare -A VOICE_PACKAGE=([en-female]=asterisk-core-sounds-en-g722 [it-male]=asterisk-core-sounds-it-g722)
declare -A VOICE_FOLDER=([en-female]=en_US_f_Allison [it-male]=it_IT_m_Carlo)
VOICE_CLIPS=(vm-options demo-echotest)
VOICE_SECONDS=22
CARRIERS=(noise saw)
declare -A CARRIER_NAME=([noise]="white noise" [saw]="sawtooth 110 Hz")

SPEECH_TEXT="A vocoder lays the shape of a voice over another sound. Each band of \
the speech is measured, and the carrier is made to follow it. Please say the \
numbers slowly: one, two, three, four, five. The sharp wind whistled through the \
shutters, and nobody heard the bell that night."

die() {
    echo "$PROG: $*" >&2
    exit 1
}

need() {  # need COMMAND DEBIAN-PACKAGE
    command -v "$1" > /dev/null 2>&1 || die "missing tool '$1' (Debian package $2)"
}

# Stops unless lv2file knows the plugin and it has every named input port.
# lv2file -n exits nonzero even when it lists the ports: judge by the list.
check_plugin() {  # check_plugin URI DEBIAN-PACKAGE PORT...
    local uri=$1 package=$2 ports port
    shift 2
    ports=$(lv2file -n "$uri" 2>&1 || true)
    grep -q "^==Audio Ports==" <<< "$ports" || die "lv2file does not know $uri (Debian package $package)"
    for port in "$@"; do
        grep -q "^$port:" <<< "$ports" || die "$uri has no input port '$port' (see lv2file -n $uri)"
    done
}

check_tools() {  # check_tools VOICE...
    local voice
    need sox sox
    need soxi sox
    need lv2file lv2file
    need python3 python3
    for voice in "$@"; do
        case $voice in
            espeak) need espeak-ng espeak-ng ;;
            *) need ffmpeg ffmpeg; need apt-get apt; need dpkg-deb dpkg ;;
        esac
    done
    python3 "$STOI" --help > /dev/null || die "bench/stoi.py cannot run (see above)"
    check_plugin "$LV2_VOCODER" lv2vocoder formant carrier active
    check_plugin "$CALF_VOCODER" calf-plugins sidechain in_l bands
    check_plugin "$MDA_VOCODER" mda-lv2 left_in right_in mod_in hi_thru hi_band quality
}

# The folder of a recorded voice's prompts, fetching its package first when
# it is not unpacked yet.
voice_folder() {  # voice_folder VOICE
    local voice=$1 package=${VOICE_PACKAGE[$1]} where=$DATA_DIR/packages
    local folder=$where/${VOICE_PACKAGE[$1]}/usr/share/asterisk/sounds/${VOICE_FOLDER[$1]}
    if [ ! -d "$folder" ]; then
        mkdir -p "$where"
        (cd "$where" && apt-get download "$package") > "$where/$package.log" 2>&1 ||
            die "apt-get download $package failed (run apt-get update first?); see $where/$package.log"
        dpkg-deb -x "$where/$package"_*.deb "$where/$package" || die "cannot unpack $package"
    fi
    [ -d "$folder" ] || die "$package holds no $folder"
    echo "$folder"
}

# The voice as DATA_DIR/modulator-VOICE.wav and its carriers of exactly its
# length as DATA_DIR/carrier-VOICE-CARRIER.wav, with the pairs lv2file reads
# (modulator left, carrier right) as DATA_DIR/pair-VOICE-CARRIER.wav.
make_voice() {  # make_voice VOICE
    local voice=$1 mod=$DATA_DIR/modulator-$1.wav
    case $voice in
        espeak)
            # espeak-ng speaks at 22.05 kHz; 3 dB of headroom keeps the
            # resampling from clipping.
            espeak-ng -v en -s 150 -w "$DATA_DIR/speech-22k.wav" "$SPEECH_TEXT" || die "espeak-ng could not speak"
            sox -D "$DATA_DIR/speech-22k.wav" -b 16 -c 1 "$mod" gain -3 rate "$RATE" ||
                die "sox could not resample the speech"
            ;;
        *)
            local folder clip parts=()
            folder=$(voice_folder "$voice") || exit 1
            for clip in "${VOICE_CLIPS[@]}"; do
                ffmpeg -v error -y -f g722 -i "$folder/$clip.g722" "$DATA_DIR/clip-$voice-$clip.wav" ||
                    die "ffmpeg could not decode $folder/$clip.g722"
                parts+=("$DATA_DIR/clip-$voice-$clip.wav")
            done
            sox -D "${parts[@]}" -b 16 -c 1 "$mod" trim 0 "$VOICE_SECONDS" rate "$RATE" gain -n -3 ||
                die "sox could not join the $voice clips"
            ;;
    esac
    local samples carrier
    samples=$(soxi -s "$mod")
    sox -R -D -n -r "$RATE" -b 16 -c 1 "$DATA_DIR/carrier-$voice-noise.wav" synth "${samples}s" whitenoise gain -6 ||
        die "sox could not make the noise carrier"
    sox -R -D -n -r "$RATE" -b 16 -c 1 "$DATA_DIR/carrier-$voice-saw.wav" synth "${samples}s" sawtooth 110 gain -6 ||
        die "sox could not make the sawtooth carrier"
    for carrier in "${CARRIERS[@]}"; do
        sox -M "$mod" "$DATA_DIR/carrier-$voice-$carrier.wav" "$DATA_DIR/pair-$voice-$carrier.wav" ||
            die "sox could not merge the pair"
    done
}

# Renders a peer (lv2vocoder, calf, mda) or the carrier itself on a pair into
# OUT (mono).
render_peer() {  # render_peer NAME VOICE CARRIER OUT
    local name=$1 voice=$2 carrier=$3 out=$4
    local pair=$DATA_DIR/pair-$voice-$carrier.wav stereo=$DATA_DIR/stereo.wav log=$DATA_DIR/render.log
    case $name in
        lv2vocoder)
            lv2file -i "$pair" -o "$out" -c 1:formant -c 2:carrier -p active:16 "$LV2_VOCODER" > "$log" 2>&1 ;;
        calf)
            # Calf takes the carrier on its main input and the modulator on
            # the side chain; its right output stays silent with one input.
            lv2file -i "$pair" -o "$stereo" -c 1:sidechain -c 2:in_l -p bands:2 "$CALF_VOCODER" > "$log" 2>&1 &&
                sox -D "$stereo" "$out" remix 1 >> "$log" 2>&1 ;;
        mda)
            # mod_in 0: modulator on the left input. Quality 1 is the 16-band
            # mode; hi_thru and hi_band 0 keep the modulator's highs out.
            lv2file -i "$pair" -o "$stereo" -c 1:left_in -c 2:right_in \
                -p mod_in:0 -p quality:1 -p hi_thru:0 -p hi_band:0 "$MDA_VOCODER" > "$log" 2>&1 &&
                sox -D "$stereo" "$out" remix 1 >> "$log" 2>&1 ;;
        carrier) cp "$DATA_DIR/carrier-$voice-$carrier.wav" "$out" ;;
        *) die "unknown peer $name" ;;
    esac || die "rendering $name with $voice and the $carrier carrier failed:
$(cat "$log")"
}

# Scores OUTPUTS against the voice in the background (bench/stoi.py, one
# process per call); score_collect TAG waits for it and reads the scores into
# the associative array SCORE, keyed by each output's name less "out-" and
# ".wav", and appends them to DATA_DIR/scores.txt.
score_start() {  # score_start TAG VOICE OUTPUT...
    local tag=$1 voice=$2
    shift 2
    printf "%s\n" "$@" > "$DATA_DIR/paths-$tag.txt"
    [ $# -gt 0 ] || { : > "$DATA_DIR/scores-$tag.txt"; return 0; }
    # One line per output, in order: "SCORE LAG-MS [PATH]".
    OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 python3 "$STOI" --align-ms "$MAX_LAG_MS" \
        "$DATA_DIR/modulator-$voice.wav" "$@" > "$DATA_DIR/scores-$tag.txt" 2> "$DATA_DIR/stoi-$tag.log" &
    SCORE_JOBS[$tag]=$!
}

score_collect() {  # score_collect TAG
    local tag=$1 score lag path id
    if [ -n "${SCORE_JOBS[$tag]:-}" ]; then
        wait "${SCORE_JOBS[$tag]}" || die "bench/stoi.py failed: $(cat "$DATA_DIR/stoi-$tag.log")"
        unset "SCORE_JOBS[$tag]"
    fi
    exec 3< "$DATA_DIR/paths-$tag.txt"
    while read -r score lag path; do
        read -r -u 3 path
        id=${path##*/out-}
        SCORE[${id%.wav}]=$score
    done < "$DATA_DIR/scores-$tag.txt"
    exec 3<&-
    cat "$DATA_DIR/scores-$tag.txt" >> "$DATA_DIR/scores.txt"
}
declare -A SCORE_JOBS
