// The shared cache: ske records and texture pictures loaded once and
// counted, texture paths built from the ske file's folder, colour keys, the
// loader's lines, failures that leave nothing behind, long names. Pictures
// are PNG files that ImageMagick writes, read by the player's picture
// readers behind the host's graphics table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "media/formats/picture_file.h"
#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/tavlin_cache.h"
#include "plugins/kavro/tavlin_instance.h"
#include "plugins/kavro/tests/support/ske_files.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_tables.h"

namespace {

using kavrotest::Fixture;
using kavrotest::Host;

// Counts the entries of the chain by kind, with their reference counts.
std::vector<std::pair<int32_t, int32_t>> Chain()
{
    std::vector<std::pair<int32_t, int32_t>> entries;
    // The first entry is a static object, so the walk yields at least one pair, and free entries
    // are listed too.
    for (const TavlinCacheEntry *e = &gCacheFirst; e != nullptr; e = e->next)
        entries.push_back({e->kind, e->refCount});
    return entries;
}

using Entries = std::vector<std::pair<int32_t, int32_t>>;

// Runs the cache on real files, with the player's tables behind the counting host. Each test gets
// its own folder, and every instance made through Load is released at the end.
class Cache : public kavrotest::HostTest {
protected:
    void SetUp() override
    {
        gPluginHooks.LoadPictureFile = LoadPictureFile;
        // Must be set before HostTest::SetUp, which copies these tables into the plug-in's base
        // record.
        others_ = &gPluginBase;
        HostTest::SetUp();
        ASSERT_FALSE(kavrotest::FixtureDir().empty());
        ASSERT_FALSE(dir_.dir().empty());
    }
    void TearDown() override
    {
        // Must come before HostTest::TearDown, which closes the plug-in and expects no live block.
        // The loop also reaches instances a test has already freed and those whose load failed.
        for (TavlinInstance &inst : instances_)
            FreeInstance(&inst, &kHostTextures);
        HostTest::TearDown();
    }
    // Writes a fixture and its 64x48 red texture (a green 10x10 corner) to
    // the paths given, relative to the test's folder.
    void Write(const std::string &fixture, const std::string &ske, const std::string &texture = "")
    {
        ASSERT_TRUE(kavrotest::WriteWhole(dir_.Path(ske), Fixture(fixture)));
        if (!texture.empty()) {
            ASSERT_TRUE(kavrotest::Run("/usr/bin/convert -size 64x48 xc:'#ff0000' -fill '#00ff00' -draw 'rectangle 0,0 9,9' "
                            "-type TrueColor '" +
                            dir_.Path(texture) + "'"));
        }
    }
    void Mkdir(const std::string &name) { ASSERT_EQ(mkdir(dir_.Path(name).c_str(), 0700), 0); }
    TavlinInstance *Load(const std::string &path)
    {
        // A failed load uses up a slot as well. Callers keep pointers into this vector, so a test
        // must stay within the 16 reserved slots.
        instances_.push_back(TavlinInstance{});
        TavlinInstance *inst = &instances_.back();
        // Cleared for each load, so a test sees only the lines of the latest one.
        Host().log.clear();
        return LoadInstance(inst, path.c_str(), &kHostTextures) ? inst : nullptr;
    }
    kavrotest::TempFolder dir_;
    std::vector<TavlinInstance> instances_ = std::vector<TavlinInstance>();

public:
    // Keeps the vector from moving its elements while tests hold pointers to them.
    Cache() { instances_.reserve(16); }
};

TEST_F(Cache, OneFileInTwoSpellingsSharesOneRecordAndItsTextures)
{
    Write("walker.ske", "walker.ske", "skin.png");
    TavlinInstance *a = Load(dir_.Path("walker.ske"));
    ASSERT_NE(a, nullptr) << Host().log;
    EXPECT_EQ(Host().log, "Processing V2_TEXTURES\r\nProcessing V2_ANIMS\r\nProcessing V2_SKINS\r\n"
                          "Processing V2_NAMES\r\nProcessing V2_EVENTS\r\nProcessing V2_AABBS\r\n"
                          "Processing V2_END\r\nLoading texture " +
                              dir_.Path("skin.png") + " ... SUCCESS\r\nCleaning up\r\n");
    EXPECT_EQ(a->scaleX, 1.0f);
    TavlinInstance *b = Load(dir_.Path("WALKER.SKE"));
    ASSERT_NE(b, nullptr);
    // An empty log shows that the second spelling was served from the cache, with nothing read
    // again.
    EXPECT_EQ(Host().log, "");
    EXPECT_EQ(a->tavlin, b->tavlin);
    // The texture's count stays 1 because a texture is counted once for each loaded record, not
    // for each instance or rectangle.
    EXPECT_EQ((Chain()), (Entries{{kCacheTavlin, 2}, {kCacheTexture, 1}}));
    // Both texture rectangles show the one picture.
    const Tavlin *t = a->tavlin;
    ASSERT_NE(t->textures[0].image, nullptr);
    EXPECT_EQ(t->textures[0].image, t->textures[1].image);
    EXPECT_EQ(t->textures[0].image->width, 64);
    EXPECT_EQ(t->textures[0].image->height, 48);
    // Releasing one only lowers the count; the second frees all.
    FreeInstance(a, &kHostTextures);
    EXPECT_EQ((Chain()), (Entries{{kCacheTavlin, 1}, {kCacheTexture, 1}}));
    FreeInstance(b, &kHostTextures);
    // Released entries stay linked and are only marked free. The first is static, so just the
    // second is still a live block.
    EXPECT_EQ((Chain()), (Entries{{kCacheFree, 0}, {kCacheFree, 0}}));
    EXPECT_EQ(Host().liveBlocks, 1);  // the appended entry
}

TEST_F(Cache, TexturesLoadRelativeToTheSkeFile)
{
    Mkdir("dir");
    Mkdir("dir/sub");
    Write("walker_sub.ske", "dir/walker.ske", "dir/sub/skin.png");
    ASSERT_NE(Load(dir_.Path("dir/walker.ske")), nullptr) << Host().log;
    EXPECT_NE(Host().log.find("Loading texture " + dir_.Path("dir/sub/skin.png") + " ... SUCCESS\r\n"),
              std::string::npos);
    // A texture in a sibling folder, through "..".
    Mkdir("other");
    Write("walker_up.ske", "dir/sub/up.ske", "dir/skin.png");
    ASSERT_NE(Load(dir_.Path("dir/sub/up.ske")), nullptr) << Host().log;
    // The folder and the texture's name are simply joined, so ".." stays in the path and is left
    // to the file system.
    EXPECT_NE(Host().log.find("Loading texture " + dir_.Path("dir/sub/../skin.png") + " ... SUCCESS\r\n"),
              std::string::npos);
}

// The paths the loader asks for, without files.
std::vector<std::string> gAsked;
TavlinImage *RecordingLoad(const char *path, uint32_t key, void *)
{
    gAsked.push_back(std::string(path) + " " + std::to_string(key));
    static uint32_t pixels[64 * 48];
    // Taken from the plug-in's allocator, so an image that is not given back shows up in the
    // host's live blocks.
    TavlinImage *image = static_cast<TavlinImage *>(KavroMalloc(sizeof(TavlinImage)));
    *image = TavlinImage{pixels, pixels, 64, 48, 0};
    return image;
}
void RecordingFree(TavlinImage *image, void *)
{
    // Frees only the record; the pixels are a static array shared by all recorded images.
    KavroFree(image);
}
const TextureCallbacks kRecording = {RecordingLoad, RecordingFree, nullptr};

TEST_F(Cache, TheTexturePathTakesTheFolderUpToTheLastSeparator)
{
    const std::string bytes = Fixture("walker_keyed.ske");
    // The number is the colour key in decimal: 65280 is 0x00FF00. In the last row the path is cut
    // at the slash although a backslash follows it, so a backslash counts only in a name without a
    // slash.
    const char *names[][2] = {{"dir/walker.ske", "dir/skin.png 65280"},
                              {"a\\b\\walker.ske", "a\\b\\skin.png 65280"},
                              {"walker.ske", "skin.png 65280"},
                              {"x\\y/z\\walker.ske", "x\\y/skin.png 65280"}};
    for (const auto &n : names) {
        gAsked.clear();
        // Built anew for each name, because reading moves the position.
        kavrotest::MemoryFile file = {reinterpret_cast<const uint8_t *>(bytes.data()), int64_t(bytes.size()), 0};
        TavlinStream stream = kavrotest::MemoryStream(&file);
        Tavlin *t = LoadTavlinEntry(&stream, n[0], &gCacheFirst, &kRecording);
        ASSERT_NE(t, nullptr) << n[0];
        // Compares the whole list, so the loader must ask for the texture exactly once.
        EXPECT_EQ(gAsked, std::vector<std::string>{n[1]});
        ReleaseCached(t, &kRecording);
    }
    // Releasing a record leaves its entries in the chain; this also frees the appended one, which
    // brings the live blocks to 0.
    ReleaseAllCached(&kRecording);
    EXPECT_EQ(Host().liveBlocks, 0);
}

TEST_F(Cache, AColourKeyClearsItsTexelsWhateverTheirAlpha)
{
    Write("walker.ske", "walker.ske", "skin.png");
    TavlinImage *keyed = TextureLoad(dir_.Path("skin.png").c_str(), 0x00FF00, nullptr);
    // Key 0 means no key: the green corner stays opaque in this copy.
    TavlinImage *plain = TextureLoad(dir_.Path("skin.png").c_str(), 0, nullptr);
    ASSERT_NE(keyed, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(keyed->width, 64);
    // Bytes red, green, blue, alpha.
    EXPECT_EQ(keyed->pixels[0], 0u);
    // The drawn rectangle includes its end points, so (9, 9) is its last green texel, and index 10
    // in the first row is already red.
    EXPECT_EQ(keyed->pixels[9 * 64 + 9], 0u);
    EXPECT_EQ(keyed->pixels[10], 0xFF0000FFu);
    EXPECT_EQ(plain->pixels[0], 0xFF00FF00u);
    EXPECT_EQ(TextureLoad(dir_.Path("none.png").c_str(), 0, nullptr), nullptr);
    TextureFree(keyed, nullptr);
    TextureFree(plain, nullptr);
}

TEST_F(Cache, AMissingTextureLeavesNothingCached)
{
    Write("walker.ske", "walker.ske");
    EXPECT_EQ(Load(dir_.Path("walker.ske")), nullptr);
    const std::string log = Host().log;
    // The first FAILED ends the texture's line, the second reports the whole load.
    const std::string tail = "Loading texture " + dir_.Path("skin.png") + " ... FAILED\r\nFAILED\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    // The walk for the texture appended an entry; it stays, free.
    EXPECT_EQ((Chain()), (Entries{{kCacheFree, 0}, {kCacheFree, 0}}));
    EXPECT_EQ(Host().liveBlocks, 1);
    // A file that is not there: nothing logged, nothing left.
    EXPECT_EQ(Load(dir_.Path("none.ske")), nullptr);
    EXPECT_EQ(Host().log, "");
    // Nor after a read failure.
    Write("cycle.ske", "cycle.ske");
    EXPECT_EQ(Load(dir_.Path("cycle.ske")), nullptr);
    // Still one block: the failed loads reuse the free entries instead of appending more.
    EXPECT_EQ(Host().liveBlocks, 1);
}

TEST_F(Cache, AFreeFirstEntryLoadsAFileALaterEntryHolds)
{
    Write("walker.ske", "a.ske", "skin.png");
    // No texture is written, since b.ske finds the skin.png beside a.ske.
    Write("walker.ske", "b.ske");
    TavlinInstance *a = Load(dir_.Path("a.ske"));
    TavlinInstance *b = Load(dir_.Path("b.ske"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Entries stand in the order they were needed: a.ske, its texture, then b.ske, which raises
    // the texture's count to 2.
    EXPECT_EQ((Chain()), (Entries{{kCacheTavlin, 1}, {kCacheTexture, 2}, {kCacheTavlin, 1}}));
    FreeInstance(a, &kHostTextures);
    TavlinInstance *again = Load(dir_.Path("b.ske"));
    ASSERT_NE(again, nullptr);
    // The search takes the free first entry before it reaches the one holding b.ske. The file is
    // therefore read a second time into its own record, and the texture's count returns to 2.
    EXPECT_NE(again->tavlin, b->tavlin);
    EXPECT_EQ((Chain()), (Entries{{kCacheTavlin, 1}, {kCacheTexture, 2}, {kCacheTavlin, 1}}));
}

TEST_F(Cache, NamesAndPathsOver1023BytesFailWhole)
{
    // Folders of 1014 and 1015 bytes: their texture paths take 1023 and
    // 1024 bytes.
    std::string base = dir_.dir();
    while (base.size() < 800) {
        // Steps of at most 200 characters keep each folder name within the file system's limit,
        // and the last step lands on 800. From a 20-byte root the lengths are 221, 422, 623 and
        // 800.
        base += "/" + std::string(std::min<size_t>(200, 800 - base.size() - 1), 'd');
        ASSERT_EQ(mkdir(base.c_str(), 0700), 0) << base;
    }
    const std::string fits = base + "/" + std::string(1014 - base.size() - 1, 'f');
    const std::string over = base + "/" + std::string(1015 - base.size() - 1, 'o');
    ASSERT_EQ(mkdir(fits.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(over.c_str(), 0700), 0);
    // Write takes paths relative to the test's folder, so the root and its slash are cut off.
    const size_t root = dir_.dir().size() + 1;
    Write("walker.ske", fits.substr(root) + "/w.ske", fits.substr(root) + "/skin.png");
    Write("walker.ske", over.substr(root) + "/w.ske", over.substr(root) + "/skin.png");
    ASSERT_EQ((fits + "/skin.png").size(), 1023u);
    ASSERT_NE(Load(fits + "/w.ske"), nullptr) << Host().log;
    // The ske path has only 1015 + 6 = 1021 bytes and both files exist, so the 1024-byte texture
    // path alone makes this fail.
    EXPECT_EQ(Load(over + "/w.ske"), nullptr);
    const std::string tail = "Loading texture " + over + "/skin.png ... FAILED\r\nFAILED\r\n";
    ASSERT_GE(Host().log.size(), tail.size());
    EXPECT_EQ(Host().log.substr(Host().log.size() - tail.size()), tail);
    // A 1024-byte ske name is not cut to the 1023-byte one that exists.
    const std::string cut = fits + "/w.ske" + std::string(1023 - 1020, 'x');
    // 1014 for the folder, 6 for "/w.ske" and 3 more letters.
    ASSERT_EQ(cut.size(), 1023u);
    ASSERT_TRUE(kavrotest::WriteWhole(cut, Fixture("walker.ske")));
    ASSERT_NE(Load(cut), nullptr);
    EXPECT_EQ(Load(cut + "x"), nullptr);
    // An empty log shows that the long name was refused before any part of a file was processed.
    EXPECT_EQ(Host().log, "");
}

}  // namespace
