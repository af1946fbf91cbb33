// Hostile state chunks (the fuzzing corpus) through the built plug-in's effSetChunk: none may change the
// state, crash or hang (a hang shows as the test's timeout).

#include "VstHost.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using testhost::Effect;

namespace
{

// Holds bytes so that they end right before an unreadable page: a read past them faults at once.
class GuardedBytes
{
public:
    explicit GuardedBytes (const std::vector<char>& bytes)
    {
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        const auto dataPages = (bytes.size() + page - 1) / page + 1;
        length = (dataPages + 1) * page;
        auto* base = (char*) mmap (nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error ("mmap failed");
        mapping = base;
        mprotect (base + dataPages * page, page, PROT_NONE);
        data = base + dataPages * page - bytes.size();
        std::copy (bytes.begin(), bytes.end(), data);
    }

    ~GuardedBytes() { munmap (mapping, length); }
    GuardedBytes (const GuardedBytes&) = delete;
    GuardedBytes& operator= (const GuardedBytes&) = delete;

    char* data = nullptr;

private:
    void* mapping = nullptr;
    size_t length = 0;
};

TEST (ChunkCorpus, EveryFileChangesNothing)
{
    Effect fx;
    const float values[] = { 0.0f, 0.8f, 1.0f, 0.4f, 0.75f };
    for (VstInt32 i = 0; i < 5; ++i)
        fx.effect->setParameter (fx.effect, i, values[i]);
    const auto before = fx.chunk();

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator (TARVEX_CHUNK_CORPUS))
        files.push_back (entry.path());
    std::sort (files.begin(), files.end());
    EXPECT_GE (files.size(), 4u);

    for (const auto& file : files)
    {
        std::ifstream in (file, std::ios::binary);
        const std::vector<char> bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        const GuardedBytes guarded (bytes);

        fx.dispatch (effSetChunk, 0, (VstIntPtr) bytes.size(), guarded.data);

        EXPECT_EQ (fx.chunk(), before) << file.filename();
        for (VstInt32 i = 0; i < 5; ++i)
            EXPECT_EQ (fx.effect->getParameter (fx.effect, i), values[i]) << file.filename() << " parameter " << i;

        fx.setChunk (before); // one file's fault does not hide behind another's
    }
}

} // namespace
