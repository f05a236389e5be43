// Notes with a weight and a sketch: a table made, filled, queried and read back through the stand-in host.
// Usage: example_notes FOLDER

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "tools/host/host.h"

using quenlo::standin::FolderItem;
using quenlo::standin::Host;
using quenlo::standin::Object;
using quenlo::standin::Picture;

namespace {

void Check(const Object& db) {
    if (const int error = db.Get<int>("ErrNumber"); error != 0)
        throw std::runtime_error("error " + std::to_string(error) + ": " + db.Get<std::string>("ErrString"));
}

/// Stores `value` in `size` bytes at `at`, the lowest byte first.
void Put(std::string& bytes, size_t at, uint32_t value, size_t size) {
    // The shift is by 8 * i bits, so 0xFF0000 in 3 bytes is stored as 00, 00, FF. The string must
    // already reach to at + size, and `size` may be 4 at most, the width of `value`.
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> 8 * i);
}

/// A packed bitmap of 24 bits in one colour, given as 0xRRGGBB.
std::string Bitmap(uint32_t width, uint32_t height, uint32_t colour) {
    constexpr size_t kHeaderSize = 40;
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and get 16, while 16 pixels
    // take 48 and need no padding.
    const uint32_t stride = (3 * width + 3) / 4 * 4;
    // The zero fill also sets the header fields not written below and the padding of the rows. 16
    // by 8 pixels make 40 + 48 * 8 = 424 bytes.
    std::string bitmap(kHeaderSize + size_t{stride} * height, '\0');
    Put(bitmap, 0, kHeaderSize, 4);
    Put(bitmap, 4, width, 4);
    Put(bitmap, 8, height, 4);
    Put(bitmap, 12, 1, 2);   // planes
    Put(bitmap, 14, 24, 2);  // bits a pixel
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t x = 0; x < width; ++x)
            Put(bitmap, kHeaderSize + size_t{row} * stride + 3 * x, colour, 3);  // blue, green, red
    }
    return bitmap;
}

}  // namespace

int main(int argc, char** argv) try {
    const Host host;
    host.Call("QuenloInit", 0);
    const Object file = FolderItem(std::string(argc > 1 ? argv[1] : ".") + "/notes");

    const Object db = host.New("QDataBase");
    const Object notes = host.New("QBaseObject", "Notes");
    const Object topic = host.New("QVarChar", "Topic", 80);
    const Object weight = host.New("QDouble", "Weight");
    const Object sketch = host.New("QPicture", "Sketch", 4096);
    db.Call("Create", file, 4, 32768);
    Check(db);

    // The first element has to name std::pair, as the type of the list is deduced from it; the
    // other two are converted to that type.
    for (const auto& [text, kilos] : {std::pair{"Shopping", 2.5}, {"Garden", 10.0}, {"Shoes", 0.75}}) {
        topic.Set("Value", text);
        weight.Set("Value", kilos);
        sketch.Call("SetPicture", Picture(Bitmap(16, 8, 0xFF0000)));
        notes.Call("AddRecord");
        Check(db);
    }

    // The pattern matches "Shopping" and "Shoes" but not "Garden". By weight, "Shoes" with 0.75
    // comes before "Shopping" with 2.5.
    const Object rows = db.Call<Object>("SqlSelect",
                                        "SELECT Topic, Weight FROM Notes WHERE Topic REGEX '^Sho' "
                                        "ORDER BY Weight");
    Check(db);
    // Fetched once before the loop, it gives the weight of whichever record the cursor has moved
    // to.
    const Object kilos = rows.Call<Object>("DoubleField", "Weight");
    for (bool more = rows.Call<bool>("FirstRecord"); more; more = rows.Call<bool>("NextRecord"))
        std::printf("%-10s %5.2f kg\n", rows.Field(1).Call<std::string>("GetString").c_str(),
                    kilos.Get<double>("Value"));

    // Record 2 is "Garden", the second one added. Moving the table there loads its values into
    // `topic` and `sketch`, the same objects that were used to fill it.
    notes.Call("GoToRecID", 2);
    const std::string bitmap = sketch.Call<Object>("GetPicture").Contents();
    // A plain char may be signed: a byte of 200 would become -56 and spoil the combined number.
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(bitmap[at]); };
    // Width and height start at bytes 4 and 8, lowest byte first, where Bitmap put them. Two bytes
    // of each are enough up to 65535; here they give 16 and 8.
    std::printf("%s: a picture of %u by %u pixels\n", topic.Get<std::string>("Value").c_str(),
                byte(4) | byte(5) << 8, byte(8) | byte(9) << 8);

    db.Call("Close");
    Check(db);
    host.Call("QuenloShutDown");
} catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
}
