/*
 * Owns one pool block of float samples for several channels and mixes such buffers together. Both
 * setters go through resizeStorage, which replaces the block only when channels times block size
 * changes. A move hands over the block and leaves the source empty, so that each block is freed
 * once.
 */
#include "Engine/Voice/BMultiChannelProcessBuffer.h"

#include "Core/BPoolMem.h"

#include <cstring>
#include <utility>

BMultiChannelProcessBuffer::~BMultiChannelProcessBuffer() {
    releaseStorage();
}

BMultiChannelProcessBuffer::BMultiChannelProcessBuffer(BMultiChannelProcessBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      blockSize(std::exchange(other.blockSize, 0)),
      numChannels(std::exchange(other.numChannels, 0)),
      validFrames(std::exchange(other.validFrames, 0)) {}

BMultiChannelProcessBuffer& BMultiChannelProcessBuffer::operator=(BMultiChannelProcessBuffer&& other) noexcept {
    if (this != &other) {
        releaseStorage();
        data = std::exchange(other.data, nullptr);
        blockSize = std::exchange(other.blockSize, 0);
        numChannels = std::exchange(other.numChannels, 0);
        validFrames = std::exchange(other.validFrames, 0);
    }
    return *this;
}

// Without a global pool nothing is freed, but the pointer is dropped all the same.
void BMultiChannelProcessBuffer::releaseStorage() noexcept {
    if (data != nullptr && BPoolMem::globalPoolMem != nullptr)
        BPoolMem::globalPoolMem->Free(data);
    data = nullptr;
}

// The caller passes the product from before its change. Going from 2 x 512 to 4 x 256 keeps the
// block and its samples, since both need 1024 floats. A new block starts zeroed and takes over no
// old samples. If the allocation fails, data stays null while the counts keep their new values, so
// users must test data too.
void BMultiChannelProcessBuffer::resizeStorage(std::int64_t oldProduct) {
    const std::int64_t product = static_cast<std::int64_t>(numChannels) * blockSize;
    if (product == oldProduct)
        return;
    releaseStorage();
    if (product <= 0 || BPoolMem::globalPoolMem == nullptr)
        return;
    const auto bytes = static_cast<std::size_t>(product) * sizeof(float);
    data = static_cast<float*>(BPoolMem::globalPoolMem->Alloc(bytes));
    if (data != nullptr)
        std::memset(data, 0, bytes);
}

void BMultiChannelProcessBuffer::SetNumChannels(int n) {
    const std::int64_t old = static_cast<std::int64_t>(numChannels) * blockSize;
    numChannels = n;
    resizeStorage(old);
}

void BMultiChannelProcessBuffer::SetBlockSize(int n) {
    const std::int64_t old = static_cast<std::int64_t>(numChannels) * blockSize;
    blockSize = n;
    resizeStorage(old);
}

void BMultiChannelProcessBuffer::MixIn(const BMultiChannelProcessBuffer& other) noexcept {
    if (numChannels != other.numChannels || blockSize != other.blockSize)
        return;
    if (data == nullptr || other.data == nullptr || numChannels <= 0 || blockSize <= 0)
        return;
    // A frame count beyond the block would run past the storage.
    const int otherValid = other.validFrames < blockSize ? other.validFrames : blockSize;
    if (otherValid <= 0)
        return;
    // Frames past validFrames may hold old samples, so they are cleared before the sum: with 100
    // valid here and 256 in the other, frames 100 to 255 are zeroed first.
    if (validFrames < otherValid) {
        const int from = validFrames > 0 ? validFrames : 0;
        for (int c = 0; c < numChannels; ++c)
            std::memset(GetChannel(c) + from, 0, static_cast<std::size_t>(otherValid - from) * sizeof(float));
        validFrames = otherValid;
    }
    for (int c = 0; c < numChannels; ++c) {
        float* dst = GetChannel(c);
        const float* src = other.GetChannel(c);
        for (int i = 0; i < otherValid; ++i)
            dst[i] += src[i];
    }
}
