// The LV2 plugin: the ports of plugin/ports.h connected to a live run.
#include <lv2/core/lv2.h>

#include <cmath>
#include <new>

#include "plugin/live.h"
#include "plugin/ports.h"

namespace {

constexpr uint32_t MAX_PORTS = uint32_t{PLUGIN_FIXED_PORT_COUNT} + uint32_t{VOCODE_PARAM_COUNT};

struct Plugin {
    LiveRun* run;
    const float* modulator;
    const float* carrier;
    float* output;
    float* latency;
    // Each control input's port, its row, and the value last passed on.
    const float* controls[MAX_PORTS];
    VocodeParamId rows[MAX_PORTS];
    float seen[MAX_PORTS];
    uint32_t port_count;
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    if (!(rate >= 1.0 && rate <= 4.0e6)) return nullptr;
    Plugin* plugin = new (std::nothrow) Plugin{};
    if (!plugin) return nullptr;
    plugin->run = live_create(static_cast<uint32_t>(std::lround(rate)));
    if (!plugin->run) {
        delete plugin;
        return nullptr;
    }
    plugin->port_count = plugin_port_count();
    for (uint32_t i = 0; i < plugin->port_count; i++) {
        plugin->rows[i] = VOCODE_PARAM_COUNT;
        plugin->seen[i] = NAN;
    }
    for (int id = 0; id < VOCODE_PARAM_COUNT; id++) {
        int32_t index = plugin_control_index(static_cast<VocodeParamId>(id));
        if (index >= 0) plugin->rows[index] = static_cast<VocodeParamId>(id);
    }
    return plugin;
}

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
    Plugin* plugin = static_cast<Plugin*>(handle);
    switch (port) {
        case PLUGIN_PORT_MODULATOR: plugin->modulator = static_cast<const float*>(data); break;
        case PLUGIN_PORT_CARRIER: plugin->carrier = static_cast<const float*>(data); break;
        case PLUGIN_PORT_OUTPUT: plugin->output = static_cast<float*>(data); break;
        case PLUGIN_PORT_LATENCY: plugin->latency = static_cast<float*>(data); break;
        default:
            if (port < plugin->port_count) plugin->controls[port] = static_cast<const float*>(data);
            break;
    }
}

void activate(LV2_Handle handle) {
    Plugin* plugin = static_cast<Plugin*>(handle);
    live_reset(plugin->run);
    // The controls' values are passed on again before the first block.
    for (uint32_t i = 0; i < plugin->port_count; i++) plugin->seen[i] = NAN;
}

void run(LV2_Handle handle, uint32_t sample_count) {
    Plugin* plugin = static_cast<Plugin*>(handle);
    for (uint32_t i = PLUGIN_FIXED_PORT_COUNT; i < plugin->port_count; i++) {
        if (!plugin->controls[i]) continue;
        const float value = *plugin->controls[i];
        if (value != plugin->seen[i]) {
            plugin->seen[i] = value;
            live_set(plugin->run, plugin->rows[i], value);
        }
    }
    if (plugin->modulator && plugin->carrier && plugin->output)
        live_process(plugin->run, plugin->modulator, plugin->carrier, plugin->output, sample_count);
    if (plugin->latency) *plugin->latency = static_cast<float>(live_latency(plugin->run));
}

void cleanup(LV2_Handle handle) {
    Plugin* plugin = static_cast<Plugin*>(handle);
    live_destroy(plugin->run);
    delete plugin;
}

const void* extension_data(const char*) { return nullptr; }

const LV2_Descriptor descriptor = {PLUGIN_URI, instantiate, connect_port, activate, run, nullptr, cleanup,
                                   extension_data};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
