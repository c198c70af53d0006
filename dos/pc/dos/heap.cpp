// The heap of TELDO.EXE: first fit over the space between the program's data and its stack.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
}

namespace {

// Blocks follow one another from __heap_start; each starts with this header.
struct BlockHeader {
    uint16_t size;  // bytes after the header
    uint16_t used;
};

constexpr uint16_t kAlign = 4;

BlockHeader* firstBlock() { return reinterpret_cast<BlockHeader*>(__heap_start); }
char* heapEnd() { return __heap_end; }
BlockHeader* nextBlock(BlockHeader* block) {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block + 1) + block->size);
}
bool heapReady = false;

void initHeap() {
    BlockHeader* all = firstBlock();
    all->size = static_cast<uint16_t>(heapEnd() - __heap_start - sizeof(BlockHeader));
    all->used = 0;
    heapReady = true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    if (!heapReady) initHeap();
    if (size == 0 || size > 0xFFF0) return nullptr;
    const uint16_t wanted = static_cast<uint16_t>((size + kAlign - 1) & ~static_cast<size_t>(kAlign - 1));
    for (BlockHeader* block = firstBlock(); reinterpret_cast<char*>(block) < heapEnd(); block = nextBlock(block)) {
        if (block->used || block->size < wanted) continue;
        // Split when the rest can hold a header and a little more.
        if (block->size >= wanted + sizeof(BlockHeader) + kAlign) {
            BlockHeader* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(block + 1) + wanted);
            rest->size = static_cast<uint16_t>(block->size - wanted - sizeof(BlockHeader));
            rest->used = 0;
            block->size = wanted;
        }
        block->used = 1;
        return block + 1;
    }
    return nullptr;
}

void free(void* memory) {
    if (memory == nullptr) return;
    static_cast<BlockHeader*>(memory)[-1].used = 0;
    // Join every run of free neighbours, so the space can be handed out whole again.
    for (BlockHeader* block = firstBlock(); reinterpret_cast<char*>(block) < heapEnd(); block = nextBlock(block)) {
        if (block->used) continue;
        for (BlockHeader* next = nextBlock(block); reinterpret_cast<char*>(next) < heapEnd() && !next->used;
             next = nextBlock(block)) {
            block->size = static_cast<uint16_t>(block->size + sizeof(BlockHeader) + next->size);
        }
    }
}

}  // extern "C"
