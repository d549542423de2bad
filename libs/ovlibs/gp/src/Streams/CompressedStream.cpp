#include "gp/CompressedStream.h"

namespace OV::GP {

CompressedStream::CompressedStream(IStorage*) : Stream(&m_compressed) {}

CompressedStream::~CompressedStream() = default;

bool CompressedStream::initStorage(CharSequence<char> applicationId, std::uint32_t version, IStorage* underlying)
{
    setStorage(&m_compressed);
    m_compressed.setMethod(CompressedStorage::kMethodZLib);
    m_compressed.setDocumentInfo(applicationId, version);
    const bool ok = m_compressed.init(underlying, false);
    if (m_compressed.getAccessMode() == IStorage::eAccessRead)
        setByteOrder(m_compressed.getByteOrder());
    return ok;
}

} // namespace OV::GP
