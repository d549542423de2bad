/*
 * Passes a text to connected receivers through a boost::signals2 signal, with Boost kept inside
 * the two Impl structs. Copies of a Connection share one Impl, so disconnecting through one
 * affects them all.
 */
#include "Engine/Model/BTextSignal.h"

#include <boost/signals2/signal.hpp>

struct BTextSignal::Impl {
    boost::signals2::signal<void(const std::string&)> signal;
};

struct BTextSignal::Connection::Impl {
    boost::signals2::connection connection;
};

void BTextSignal::Connection::disconnect() const
{
    // A default-constructed Connection has no Impl; disconnecting it does nothing.
    if (m_impl)
        m_impl->connection.disconnect();
}

bool BTextSignal::Connection::connected() const
{
    return m_impl && m_impl->connection.connected();
}

BTextSignal::BTextSignal() : m_impl(std::make_unique<Impl>()) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
BTextSignal::~BTextSignal() = default;

BTextSignal::Connection BTextSignal::connect(Receiver receiver)
{
    Connection result;
    result.m_impl = std::make_shared<Connection::Impl>();
    result.m_impl->connection = m_impl->signal.connect(std::move(receiver));
    return result;
}

bool BTextSignal::empty() const
{
    return m_impl->signal.empty();
}

void BTextSignal::operator()(const std::string& text) const
{
    m_impl->signal(text);
}
