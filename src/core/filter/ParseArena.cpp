/*
 * Hands out memory by bumping an offset through a list of blocks, moving on when a block cannot
 * fit a request and adding one when none is left. Reset rewinds to the first block and keeps only
 * standard-size blocks within KeptBytes. Each thread has its own arena.
 */
#include "filter/ParseArena.h"

#include <new>

namespace {
constexpr std::size_t Alignment = alignof(std::max_align_t);
} // namespace

void *TParseArena::Allocate(std::size_t size)
{
    // Rounds up to a multiple of the alignment: with 16, a request of 20 takes 32.
    size = (size + Alignment - 1) & ~(Alignment - 1);
    while (m_block < m_blocks.size()) {
        TBlock &block = m_blocks[m_block];
        if (block.Size - m_used >= size) {
            void *at = block.Data.get() + m_used;
            m_used += size;
            return at;
        }
        // Whatever is left of a block too full for this request stays unused until Reset.
        ++m_block;
        m_used = 0;
    }
    // Large requests get a block of their own.
    const std::size_t bytes = size > BlockBytes / 4 ? size : BlockBytes;
    m_blocks.push_back({std::unique_ptr<std::byte[]>(new std::byte[bytes]), bytes});
    m_block = m_blocks.size() - 1;
    m_used = size;
    return m_blocks.back().Data.get();
}

void TParseArena::Reset()
{
    std::size_t kept = 0;
    std::erase_if(m_blocks, [&kept](const TBlock &block) {
        // Only standard 1 MB blocks are kept, at most eight of them.
        if (block.Size != BlockBytes || kept + block.Size > KeptBytes)
            return true;
        kept += block.Size;
        return false;
    });
    m_block = 0;
    m_used = 0;
}

TParseArena &TParseArena::OfThread()
{
    static thread_local TParseArena arena;
    return arena;
}
