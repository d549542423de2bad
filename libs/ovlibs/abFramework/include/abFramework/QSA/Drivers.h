#pragma once
// The driver classes of the stand-alone host. BaseDriver is the root of every driver, audio and
// MIDI; BaseDriverList keeps a driver's registered devices as DeviceListItems in registration
// order and owns the devices behind them; a concrete device derives from AudioDeviceOS (or
// MidiDeviceOS) so that it is its own list item, found by its operating-system handle.
//
// Threads: the list is guarded by its recursive mutex; registration, unregistration and deInit
// run on the main thread (or the driver's notification thread) and tell the engine under it,
// before a device is deleted.

#include "abFramework/QSA/AudioDevice.h"
#include "abFramework/QSA/AudioEngine.h"
#include "abFramework/QSA/MidiDevice.h"

#include <list>
#include <mutex>
#include <string>

namespace OV::QSA {

class BaseDriver {
public:
    explicit BaseDriver(AudioEngine& engine) noexcept : m_engine(engine) {}
    virtual ~BaseDriver() = default;
    BaseDriver(const BaseDriver&) = delete;
    BaseDriver& operator=(const BaseDriver&) = delete;

    virtual std::string getName() = 0;
    virtual bool init() = 0;
    virtual void deInit() = 0;

    AudioEngine& getEngine() const noexcept { return m_engine; }

private:
    AudioEngine& m_engine;
};

template <class Device, class Handle>
class DeviceListItem {
public:
    virtual ~DeviceListItem() = default;
    virtual bool matchesOSHandle(const Handle& handle) = 0;
    virtual Device* getDeviceInstance() = 0;
};

namespace DETAIL {
inline void announceAdded(AudioEngine& engine, AudioDevice& device) { engine.onAudioDeviceAdded(device); }
inline void announceAdded(AudioEngine& engine, MidiDevice& device) { engine.onMidiDeviceAdded(device); }
inline void announceRemoved(AudioEngine& engine, AudioDevice& device) { engine.onAudioDeviceRemoved(device); }
inline void announceRemoved(AudioEngine& engine, MidiDevice& device) { engine.onMidiDeviceRemoved(device); }
} // namespace DETAIL

template <class Device, class Handle>
class BaseDriverList : public BaseDriver {
public:
    using Item = DeviceListItem<Device, Handle>;

    using BaseDriver::BaseDriver;
    ~BaseDriverList() override = default;

    bool init() override { return true; }
    // Every device is announced removed and deleted, front first.
    void deInit() override
    {
        std::lock_guard<std::recursive_mutex> guard(m_listMutex);
        while (!m_items.empty()) {
            Item* item = m_items.front();
            Device* device = item->getDeviceInstance();
            DETAIL::announceRemoved(getEngine(), *device);
            m_items.pop_front();
            delete device;
        }
    }

    // Appends the item and announces its device, under the list mutex.
    void registerDevice(Item* item)
    {
        std::lock_guard<std::recursive_mutex> guard(m_listMutex);
        m_items.push_back(item);
        DETAIL::announceAdded(getEngine(), *item->getDeviceInstance());
    }
    // The first item that matches is announced removed, deleted and taken out; none: nothing.
    void unregisterDeviceByOSHandle(const Handle& handle)
    {
        std::lock_guard<std::recursive_mutex> guard(m_listMutex);
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (!(*it)->matchesOSHandle(handle))
                continue;
            Device* device = (*it)->getDeviceInstance();
            DETAIL::announceRemoved(getEngine(), *device);
            m_items.erase(it);
            delete device;
            return;
        }
    }
    // keep: the caller keeps (and deletes) the device.
    void unregisterDevice(Item* item, bool keep)
    {
        std::lock_guard<std::recursive_mutex> guard(m_listMutex);
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (*it != item)
                continue;
            Device* device = item->getDeviceInstance();
            DETAIL::announceRemoved(getEngine(), *device);
            m_items.erase(it);
            if (!keep)
                delete device;
            return;
        }
    }
    // The first item matching handle, or null. Hold listMutex() while using the result.
    Item* findByOSHandle(const Handle& handle)
    {
        std::lock_guard<std::recursive_mutex> guard(m_listMutex);
        for (Item* item : m_items)
            if (item->matchesOSHandle(handle))
                return item;
        return nullptr;
    }

    std::recursive_mutex& listMutex() noexcept { return m_listMutex; }
    const std::list<Item*>& items() const noexcept { return m_items; }
    std::size_t size() const noexcept { return m_items.size(); }

private:
    std::recursive_mutex m_listMutex;
    std::list<Item*> m_items;
};

template <class Handle>
class AudioDriver : public BaseDriverList<AudioDevice, Handle> {
public:
    using BaseDriverList<AudioDevice, Handle>::BaseDriverList;
};

template <class Handle>
class MidiDriver : public BaseDriverList<MidiDevice, Handle> {
public:
    using BaseDriverList<MidiDevice, Handle>::BaseDriverList;
};

template <class Handle>
class AudioDeviceOS : public AudioDevice, public DeviceListItem<AudioDevice, Handle> {
public:
    using AudioDevice::AudioDevice;
    AudioDevice* getDeviceInstance() override { return this; }
};

template <class Handle>
class MidiDeviceOS : public MidiDevice, public DeviceListItem<MidiDevice, Handle> {
public:
    using MidiDevice::MidiDevice;
    MidiDevice* getDeviceInstance() override { return this; }
};

} // namespace OV::QSA
