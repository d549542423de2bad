/*
 * Answers packaging requests that arrive as MessagePack arrays and keeps the latest packaging
 * state. A request [0, id, method, arguments] goes to answer, which unpacks it, calls
 * createPackage or getPackagingState and returns the packed reply [1, id, error, result]. The
 * unpack functions rely on the element order that the pack functions write, so each pair must
 * change together. Both state accessors hold m_mutex while they copy, so threads can share the
 * state.
 */
#include "MoldariIntegration/Packaging/PackagingServer.h"

#include <exception>

namespace ov::moldari::packaging {

void pack(ipc::MsgPackWriter& out, const PackageDescription& description)
{
    out.array(4);
    out.str(description.libraryName);
    out.str(description.monolithName);
    out.str(description.sourcePath);
    out.str(description.destinationPath);
}

void pack(ipc::MsgPackWriter& out, const PackagingState& state)
{
    out.array(2);
    out.sint(state.state);
    out.str(state.message);
}

PackageDescription unpackDescription(ipc::MsgPackReader& in)
{
    PackageDescription d;
    const std::size_t n = in.readArray();
    std::string* texts[] = {&d.libraryName, &d.monolithName, &d.sourcePath, &d.destinationPath};
    for (std::size_t i = 0; i < n; ++i) {
        // Elements are matched by position. A shorter array leaves the remaining fields at their
        // defaults, a fifth element is read as the flag, and later ones are skipped so that the
        // reader ends up behind the whole array.
        if (i < 4)
            *texts[i] = in.readString();
        else if (i == 4)
            d.flag = in.readBool();
        else
            in.skip();
    }
    return d;
}

PackagingState unpackState(ipc::MsgPackReader& in)
{
    PackagingState s;
    const std::size_t n = in.readArray();
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0) {
            const std::int64_t value = in.readInt();
            // Checked before the cast, so that a number outside Idle to Succeeded is refused
            // instead of becoming a state.
            if (value < Idle || value > Succeeded)
                throw ipc::MsgPackTypeError("unknown packaging state");
            s.state = static_cast<PackagingStates>(value);
        } else if (i == 1) {
            s.message = in.readString();
        } else {
            in.skip();
        }
    }
    return s;
}

PackagingState PackagingServer::createPackage(const PackageDescription& description)
{
    const PackagingState started{Started, "Packaging started"};
    // Stored before the packer runs: a state set during the packing would otherwise be overwritten
    // by Started.
    setPackagingState(started);
    if (m_packer)
        m_packer(description);
    return started;
}

PackagingState PackagingServer::getPackagingState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

void PackagingServer::setPackagingState(const PackagingState& state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
}

std::string PackagingServer::answer(const void* request, std::size_t size)
{
    std::uint64_t id = 0;
    std::string method;
    ipc::MsgPackReader in(request, size);
    std::size_t arguments = 0;
    try {
        // Without a readable header there is no id to reply to, so such input gives the empty
        // string, meaning no reply. The id must fit 32 bits: 4294967295 is accepted, 4294967296 is
        // not.
        if (in.readArray() != 4 || in.readInt() != 0)
            return {};
        const std::int64_t given = in.readInt();
        if (given < 0 || given > 0xFFFFFFFFll)
            return {};
        id = static_cast<std::uint64_t>(given);
        method = in.readString();
        arguments = in.readArray();
    } catch (const ipc::MsgPackTypeError&) {
        return {};
    }

    ipc::MsgPackWriter out;
    out.array(4);
    out.uint(1);
    out.uint(id);
    // Completes the reply with an error and a nil result. Until then out may hold just the array
    // header, the type and the id, which is why a result is packed only after the try block.
    auto fail = [&](const std::string& error) {
        out.str(error);
        out.nil();
        return out.bytes();
    };
    PackagingState result;
    try {
        if (method == "createPackage") {
            if (arguments != 1)
                return fail("createPackage takes 1 argument, " + std::to_string(arguments) + " given");
            const PackageDescription description = unpackDescription(in);
            result = createPackage(description);
        } else if (method == "getPackagingState") {
            if (arguments != 0)
                return fail("getPackagingState takes no arguments, " + std::to_string(arguments) + " given");
            result = getPackagingState();
        } else {
            return fail("could not find function " + method);
        }
    } catch (const ipc::MsgPackTypeError& e) {
        return fail(std::string("Error while unpacking: ") + e.what());
    } catch (const std::exception& e) {
        // The packer failing must not end the service; the caller learns of it.
        return fail(e.what());
    }
    out.nil();
    pack(out, result);
    return out.bytes();
}

} // namespace ov::moldari::packaging
