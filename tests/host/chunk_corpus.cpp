// Hostile state chunks (the fuzzing corpus) through the built plug-in's effSetChunk: none may crash or hang
// (a hang shows as the test's timeout), and none may change a parameter through its hostile part.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

constexpr float startValues[] = { 0.0f, 0.8f, 1.0f, 0.4f, 0.75f }; // by parameter index

// Corpus files whose other "PARAM"s are valid: those load (the values expected afterwards, by parameter
// index), while the hostile value keeps its parameter ("Mix"). Every other file must change nothing.
const std::map<std::string, std::vector<float>> partlyLoading = {
    { "exponent-overflow-value", { 1.0f, 0.25f, 2.0f / 9.0f, 0.5f, 0.75f } },
    { "letters-value", { 1.0f, 0.25f, 2.0f / 9.0f, 0.5f, 0.75f } },
};

std::vector<float> parameters (Effect& fx)
{
    std::vector<float> values;
    for (VstInt32 i = 0; i < 5; ++i)
        values.push_back (fx.effect->getParameter (fx.effect, i));
    return values;
}

// Each corpus file, in name order, handed to the plug-in from the start values through effSetChunk.
template <typename Check>
void replayCorpus (Check check)
{
    Effect fx;
    for (VstInt32 i = 0; i < 5; ++i)
        fx.effect->setParameter (fx.effect, i, startValues[i]);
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
        check (file.filename().string(), fx, before);
        fx.setChunk (before); // one file's fault does not hide behind another's
    }
}

TEST (ChunkCorpus, EveryFileChangesNothing)
{
    replayCorpus ([] (const std::string& name, Effect& fx, const std::vector<char>& before)
    {
        if (partlyLoading.count (name) != 0)
            return;

        EXPECT_EQ (fx.chunk(), before) << name;
        for (VstInt32 i = 0; i < 5; ++i)
            EXPECT_EQ (fx.effect->getParameter (fx.effect, i), startValues[i]) << name << " parameter " << i;
    });
}

TEST (ChunkCorpus, HostileValueKeepsItsParameterWhileTheOthersLoad)
{
    int replayed = 0;
    replayCorpus ([&] (const std::string& name, Effect& fx, const std::vector<char>&)
    {
        const auto expected = partlyLoading.find (name);
        if (expected == partlyLoading.end())
            return;

        ++replayed;
        const auto values = parameters (fx);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_FLOAT_EQ (values[i], expected->second[i]) << name << " parameter " << i;

        // What is saved is the values in effect: another instance gets them back and saves the same bytes.
        const auto saved = fx.chunk();
        Effect other;
        other.setChunk (saved);
        EXPECT_EQ (parameters (other), values) << name;
        EXPECT_EQ (other.chunk(), saved) << name;
    });
    EXPECT_EQ (replayed, (int) partlyLoading.size());
}

} // namespace
