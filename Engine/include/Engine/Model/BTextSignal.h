#pragma once
// BTextSignal: a thread-safe signal whose receivers take a text. Receivers connect and
// disconnect from any thread, also while the signal fires. The signal library stays inside
// the .cpp: objects that own a signal are included everywhere, the library's headers are heavy.

#include <functional>
#include <memory>
#include <string>

class BTextSignal {
public:
    using Receiver = std::function<void(const std::string&)>;

    // Ends one receiver's connection; copies share it. A default Connection is connected to nothing.
    class Connection {
    public:
        Connection() noexcept = default;
        void disconnect() const;
        bool connected() const;

    private:
        friend class BTextSignal;
        struct Impl;
        std::shared_ptr<Impl> m_impl;
    };

    BTextSignal();
    ~BTextSignal();
    BTextSignal(const BTextSignal&) = delete;
    BTextSignal& operator=(const BTextSignal&) = delete;

    Connection connect(Receiver receiver);
    bool empty() const;
    void operator()(const std::string& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
