#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Memory for one HTML parse. The parser allocates and frees a small block for nearly every
// node, attribute and character run; here an allocation is a pointer bump, nothing is freed
// singly, and the whole tree goes at once. The arena of a thread keeps some of its blocks for
// the next parse, which spares the page faults of fresh memory.
class TParseArena
{
public:
    TParseArena() = default;
    TParseArena(const TParseArena &) = delete;
    TParseArena &operator=(const TParseArena &) = delete;

    void *Allocate(std::size_t size);
    // Frees everything allocated; keeps up to KeptBytes of blocks for the next parse.
    void Reset();

    // The calling thread's arena.
    static TParseArena &OfThread();

    static constexpr std::size_t BlockBytes = std::size_t(1) << 20;
    static constexpr std::size_t KeptBytes = std::size_t(8) << 20;

private:
    struct TBlock
    {
        std::unique_ptr<std::byte[]> Data;
        std::size_t Size = 0;
    };
    std::vector<TBlock> m_blocks;
    std::size_t m_block = 0; // the block allocations come from
    std::size_t m_used = 0; // bytes used of it
};
