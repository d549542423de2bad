/*
 * Runs one LV2 plugin in the calling thread and plays the host's part of its callbacks. The
 * constructor builds the features, checks them against what the plugin requires, instantiates it
 * and connects its ports; ok() is true only when all of that worked. Audio ports then wait for the
 * caller's buffers, which have to be connected before activate and run. Each run resets the atom
 * ports, processes the block and hands over the worker responses it gathered. Without
 * TESSORA_HAVE_LILV a stub with the same calls takes the class's place, so benchmarks compile
 * either way and skip at run time.
 */
#pragma once
// A small LV2 host for side-by-side effect benchmarks, over liblilv: finds a plugin by URI in the
// system bundles, instantiates it at a rate, connects audio ports to caller buffers and control
// ports to owned values, and runs blocks. It offers the features simple processing plugins ask
// for (URID map/unmap, block-length options, bounded block length, a worker). A missing library,
// plugin, unsupported required feature or unconnectable port leaves the host empty; `error()`
// says why so the benchmark can skip with a message.
//
// The worker runs requests at once on the calling thread and delivers the responses right after
// `run`, so work a plugin schedules (a model change, say) counts in the peer's time of that block:
// run a block before timing, as some plugins schedule their set-up in their first `run`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(TESSORA_HAVE_LILV)
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstring>
#include <memory>
#endif

namespace bench {

#if defined(TESSORA_HAVE_LILV)

class Lv2Host
{
public:
    Lv2Host(const char* uri, double rate = 44100.0, std::uint32_t maxBlock = 4096)
        : mMaxBlock(maxBlock)
    {
        // The world outlives the host and keeps owning the plugin description; the host frees only
        // its instance.
        LilvWorld* world = sharedWorld();
        const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
        LilvNode* uriNode = lilv_new_uri(world, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(plugins, uriNode);
        lilv_node_free(uriNode);
        if (!plugin) {
            mError = std::string("LV2 plugin ") + uri + " not found (install its package)";
            return;
        }

        // Built before the check, which searches this list, and before the instantiation, which
        // passes it to the plugin.
        buildFeatures(rate);
        if (!checkRequiredFeatures(plugin))
            return;

        mInstance = lilv_plugin_instantiate(plugin, rate, mFeatureList.data());
        if (!mInstance) {
            mError = std::string("could not instantiate ") + uri;
            return;
        }
        // Null when the plugin has no worker interface. It is also still null while the plugin
        // instantiates, so a request made that early is refused by scheduleFn.
        mWorker = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(mInstance, LV2_WORKER__interface));
        if (!connectPorts(world, plugin)) {
            // ok() looks at mInstance alone, so a failed connection has to release the instance
            // and clear the pointer.
            lilv_instance_free(mInstance);
            mInstance = nullptr;
        }
    }

    ~Lv2Host()
    {
        // This body runs before the members are destroyed, so the buffers, options and URIs the
        // plugin points to still exist while it shuts down.
        if (mInstance) {
            if (mActive)
                lilv_instance_deactivate(mInstance);
            lilv_instance_free(mInstance);
        }
    }

    // The features hold this and the addresses of members, so a host must stay where it was built.
    // OpenPeers keeps each one behind a unique_ptr, and its vector can grow without moving them.
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    bool ok() const { return mInstance != nullptr; }
    const std::string& error() const { return mError; }
    std::size_t numAudioInputs() const { return mAudioIn.size(); }
    std::size_t numAudioOutputs() const { return mAudioOut.size(); }
    // Worker requests the plugin made so far (each ran inside the call that scheduled it).
    std::uint64_t workRequests() const { return mWorkRequests; }

    // Sets an input control port by its symbol (exact), else by a leading part of its symbol or
    // name; false when no port matches.
    bool setControl(const char* name, float value)
    {
        if (!ok())
            return false;
        // Exact symbols get a pass of their own: with ports gain_l and gain in that order, "gain"
        // sets the second, where a prefix search alone would stop at the first. The value goes
        // into mValues, which the plugin reads at its next run.
        for (Control& c : mControls)
            if (c.symbol == name) {
                *c.value = value;
                return true;
            }
        const std::string want = name;
        for (Control& c : mControls)
            if (c.symbol.compare(0, want.size(), want) == 0 || c.name.compare(0, want.size(), want) == 0) {
                *c.value = value;
                return true;
            }
        return false;
    }

    // Connects the i-th audio input / output to a caller buffer of at least the block size.
    void connectInput(std::size_t i, float* buffer) { lilv_instance_connect_port(mInstance, mAudioIn[i], buffer); }
    void connectOutput(std::size_t i, float* buffer) { lilv_instance_connect_port(mInstance, mAudioOut[i], buffer); }

    void activate()
    {
        lilv_instance_activate(mInstance);
        mActive = true;
    }

    // Runs `frames` (at most the maximum block given at construction).
    void run(std::uint32_t frames)
    {
        // Has to be repeated for each block, because a plugin replaces the size and type of an
        // output sequence with those of what it wrote.
        for (AtomBuffer& a : mAtoms)
            a.reset();
        // While this is set, scheduleFn leaves responses in the queue, since work_response must
        // not be called in the middle of the plugin's run.
        mInRun = true;
        lilv_instance_run(mInstance, frames);
        mInRun = false;
        deliverResponses();
    }

private:
    struct Control
    {
        std::string symbol;
        std::string name;
        // Points into mValues, which keeps its size after connectPorts has set it.
        float* value;
    };

    // An atom sequence port: inputs stay empty, outputs offer the whole capacity each run.
    struct AtomBuffer
    {
        static constexpr std::uint32_t kCapacity = 8192;
        bool input = true;
        LV2_URID sequenceType = 0;
        LV2_URID chunkType = 0;
        // 64-bit words give the 8-byte alignment that atoms need; 8192 bytes make 1024 of them. As
        // a heap block it keeps its address when mAtoms grows, and the plugin stays connected to
        // it.
        std::unique_ptr<std::uint64_t[]> storage{new std::uint64_t[kCapacity / 8]()};

        LV2_Atom_Sequence* seq() { return reinterpret_cast<LV2_Atom_Sequence*>(storage.get()); }
        void reset()
        {
            LV2_Atom_Sequence* s = seq();
            if (input) {
                // A size that covers just the sequence body means no events.
                s->atom.size = sizeof(LV2_Atom_Sequence_Body);
                s->atom.type = sequenceType;
            } else {
                // The size of an atom leaves out its own 8-byte header, so the plugin is offered
                // 8184 of the 8192 bytes.
                s->atom.size = kCapacity - sizeof(LV2_Atom);
                s->atom.type = chunkType;
            }
            s->body.unit = 0;
            s->body.pad = 0;
        }
    };

    static LilvWorld* sharedWorld()
    {
        // Loading every bundle is slow; one world serves all hosts of the process.
        static LilvWorld* world = [] {
            LilvWorld* w = lilv_world_new();
            lilv_world_load_all(w);
            return w;
        }();
        return world;
    }

    // An id is the URI's position plus one, because 0 means no URID in LV2. The first URI mapped
    // gets 1, the second 2, and asking for the first again finds 1. Entries are never removed, so
    // an id stays valid as long as the host.
    LV2_URID map(const char* uri)
    {
        for (std::size_t i = 0; i < mUris.size(); ++i)
            if (mUris[i] == uri)
                return static_cast<LV2_URID>(i + 1);
        mUris.emplace_back(uri);
        return static_cast<LV2_URID>(mUris.size());
    }

    static LV2_URID mapFn(LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Host*>(h)->map(uri); }

    static const char* unmapFn(LV2_URID_Unmap_Handle h, LV2_URID urid)
    {
        auto* self = static_cast<Lv2Host*>(h);
        // Ids that were never handed out, 0 among them, give null.
        return urid >= 1 && urid <= self->mUris.size() ? self->mUris[urid - 1].c_str() : nullptr;
    }

    static LV2_Worker_Status scheduleFn(LV2_Worker_Schedule_Handle h, std::uint32_t size, const void* data)
    {
        auto* self = static_cast<Lv2Host*>(h);
        ++self->mWorkRequests;
        // Covers a plugin without a worker and a request made during instantiation, when mInstance
        // is not set yet either.
        if (!self->mWorker || !self->mWorker->work)
            return LV2_WORKER_ERR_UNKNOWN;
        const LV2_Worker_Status st = self->mWorker->work(lilv_instance_get_handle(self->mInstance), respondFn, self,
                                                         size, data);
        // Outside run, for instance in activate, nothing further on would deliver the responses,
        // so it happens here.
        if (!self->mInRun)
            self->deliverResponses();
        return st;
    }

    static LV2_Worker_Status respondFn(LV2_Worker_Respond_Handle h, std::uint32_t size, const void* data)
    {
        auto* self = static_cast<Lv2Host*>(h);
        const auto* bytes = static_cast<const char*>(data);
        // The bytes are copied because the plugin's buffer need not outlast this call. No lock is
        // needed, as work runs on the thread that scheduled it.
        self->mResponses.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    void deliverResponses()
    {
        if (!mWorker)
            return;
        if (mWorker->work_response) {
            // A response may schedule again; take the queue first.
            while (!mResponses.empty()) {
                // mInRun is false by now, so a request made inside work_response comes back into
                // this method and empties mResponses itself. Looping over a separate vector keeps
                // that from changing the list being read.
                std::vector<std::vector<char>> pending;
                pending.swap(mResponses);
                for (const auto& r : pending)
                    mWorker->work_response(lilv_instance_get_handle(mInstance), static_cast<std::uint32_t>(r.size()),
                                           r.data());
            }
        }
        // Drops the responses of a plugin that has no work_response.
        mResponses.clear();
        // Called even when no response was queued, to mark the end of the cycle.
        if (mWorker->end_run)
            mWorker->end_run(lilv_instance_get_handle(mInstance));
    }

    void buildFeatures(double rate)
    {
        // Up to 64 URIs can be mapped without moving the strings whose pointers unmapFn hands out.
        mUris.reserve(64);
        mMap = {this, mapFn};
        mUnmap = {this, unmapFn};
        mSchedule = {this, scheduleFn};
        mRate = static_cast<float>(rate);
        mMinBlock = 1;
        mSeqSize = AtomBuffer::kCapacity;
        const LV2_URID intType = map(LV2_ATOM__Int);
        const LV2_URID floatType = map(LV2_ATOM__Float);
        // Each option holds the address of a member, so the values must be set before
        // instantiation and live as long as the instance. The nominal length is given as the
        // maximum one, and the zeroed entry ends the array.
        mOptions = {
            {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t), intType, &mMinBlock},
            {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), intType, &mMaxBlock},
            {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__nominalBlockLength), sizeof(std::int32_t), intType,
             &mMaxBlock},
            {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t), intType, &mSeqSize},
            {LV2_OPTIONS_INSTANCE, 0, map(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &mRate},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        // The last two carry no data; their presence is the whole message.
        mFeatures = {
            {LV2_URID__map, &mMap},
            {LV2_URID__unmap, &mUnmap},
            {LV2_WORKER__schedule, &mSchedule},
            {LV2_OPTIONS__options, mOptions.data()},
            {LV2_BUF_SIZE__boundedBlockLength, nullptr},
            {LV2_CORE__hardRTCapable, nullptr},
        };
        // Addresses are taken only after mFeatures is complete, since growing it would move its
        // elements. LV2 expects the list to end with a null pointer.
        for (LV2_Feature& f : mFeatures)
            mFeatureList.push_back(&f);
        mFeatureList.push_back(nullptr);
    }

    bool checkRequiredFeatures(const LilvPlugin* plugin)
    {
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        bool all = true;
        LILV_FOREACH (nodes, it, required) {
            const char* want = lilv_node_as_uri(lilv_nodes_get(required, it));
            bool found = false;
            for (const LV2_Feature& f : mFeatures)
                found = found || std::strcmp(f.URI, want) == 0;
            if (!found) {
                // The message is put together before the nodes are freed, as want points into one
                // of them. The search stops at the first feature that is not offered.
                mError = std::string("required feature ") + want + " is not offered by this host";
                all = false;
                break;
            }
        }
        lilv_nodes_free(required);
        return all;
    }

    bool connectPorts(LilvWorld* world, const LilvPlugin* plugin)
    {
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* cv = lilv_new_uri(world, LV2_CORE__CVPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        LilvNode* optional = lilv_new_uri(world, LV2_CORE__connectionOptional);

        const std::uint32_t n = lilv_plugin_get_num_ports(plugin);
        std::vector<float> mins(n), maxs(n), defs(n);
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
        // Sized for all ports in one go, before any address is taken, and indexed by port number,
        // so entries of ports that are not controls go unused.
        mValues.assign(n, 0.0f);
        bool good = true;
        for (std::uint32_t p = 0; p < n && good; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio)) {
                (isInput ? mAudioIn : mAudioOut).push_back(p);
                // Null until connectInput or connectOutput supplies the caller's buffer.
                lilv_instance_connect_port(mInstance, p, nullptr);
            } else if (lilv_port_is_a(plugin, port, control)) {
                if (isInput) {
                    // lilv reports a missing value as NaN. A port with no default starts at its
                    // minimum, say 0.1, and one with neither starts at 0.
                    mValues[p] = std::isnan(defs[p]) ? (std::isnan(mins[p]) ? 0.0f : mins[p]) : defs[p];
                    LilvNode* nameNode = lilv_port_get_name(plugin, port);
                    mControls.push_back({lilv_node_as_string(lilv_port_get_symbol(plugin, port)),
                                         nameNode ? lilv_node_as_string(nameNode) : "", &mValues[p]});
                    // The caller owns the name node and frees it, whereas the symbol node belongs
                    // to the port. Both strings were copied into the Control above.
                    lilv_node_free(nameNode);
                }
                // Output controls are connected too, so the plugin has somewhere to write, but
                // they stay out of mControls and setControl cannot reach them.
                lilv_instance_connect_port(mInstance, p, &mValues[p]);
            } else if (lilv_port_is_a(plugin, port, atom)) {
                AtomBuffer& a = mAtoms.emplace_back();
                a.input = isInput;
                a.sequenceType = map(LV2_ATOM__Sequence);
                a.chunkType = map(LV2_ATOM__Chunk);
                a.reset();
                lilv_instance_connect_port(mInstance, p, a.seq());
            } else if (lilv_port_is_a(plugin, port, cv)) {
                // CV ports carry one value per frame, hence a buffer of the maximum block length;
                // a longer run would go past its end. Input ones stay silent at zero.
                mCv.emplace_back(mMaxBlock, 0.0f);
                lilv_instance_connect_port(mInstance, p, mCv.back().data());
            } else if (lilv_port_has_property(plugin, port, optional)) {
                // A port of another kind may stay unconnected only if the plugin declares that
                // optional.
                lilv_instance_connect_port(mInstance, p, nullptr);
            } else {
                mError = "port " + std::to_string(p) + " is of a kind this host cannot connect";
                good = false;
            }
        }
        // Reached on failure as well, because the loop ends through good instead of returning.
        for (LilvNode* node : {audio, control, cv, input, atom, optional})
            lilv_node_free(node);
        return good;
    }

    LilvInstance* mInstance = nullptr;
    const LV2_Worker_Interface* mWorker = nullptr;
    bool mActive = false;
    bool mInRun = false;
    std::uint64_t mWorkRequests = 0;
    std::string mError;

    std::vector<std::string> mUris;
    LV2_URID_Map mMap{};
    LV2_URID_Unmap mUnmap{};
    LV2_Worker_Schedule mSchedule{};
    float mRate = 0.0f;
    std::int32_t mMinBlock = 1;
    // Set from the constructor's argument. It is both the length promised to the plugin and the
    // size of the CV buffers, so it must not change afterwards.
    std::int32_t mMaxBlock;
    std::int32_t mSeqSize = 0;
    std::vector<LV2_Options_Option> mOptions;
    std::vector<LV2_Feature> mFeatures;
    std::vector<const LV2_Feature*> mFeatureList;

    std::vector<float> mValues;
    std::vector<Control> mControls;
    std::vector<AtomBuffer> mAtoms;
    std::vector<std::vector<float>> mCv;
    std::vector<std::uint32_t> mAudioIn;
    std::vector<std::uint32_t> mAudioOut;
    std::vector<std::vector<char>> mResponses;
};

#else // built without liblilv: every host is empty and says so

// Keeps the calls of the full class so that callers need no conditional code. As ok() is false,
// OpenPeers skips the benchmark with the message below, and the empty calls are there to compile.
class Lv2Host
{
public:
    explicit Lv2Host(const char* uri, double = 44100.0, std::uint32_t = 4096)
        : mError(std::string("LV2 plugin ") + uri + " skipped: built without liblilv (install liblilv-dev)")
    {
    }
    bool ok() const { return false; }
    const std::string& error() const { return mError; }
    std::size_t numAudioInputs() const { return 0; }
    std::size_t numAudioOutputs() const { return 0; }
    std::uint64_t workRequests() const { return 0; }
    bool setControl(const char*, float) { return false; }
    void connectInput(std::size_t, float*) {}
    void connectOutput(std::size_t, float*) {}
    void activate() {}
    void run(std::uint32_t) {}

private:
    std::string mError;
};

#endif

} // namespace bench
