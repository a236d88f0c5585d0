#include "render/bands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "raster/bitmap.h"

namespace {

// More bands than threads, taken in turn, so that a thread with light bands
// takes more of them; each band costs the stepping of the edges that reach
// into it from above, so not many more.
constexpr int BANDS_PER_THREAD = 4;
// A frame smaller than this is drawn on the calling thread: handing it out
// and stepping the edges above each band costs more than the other cores
// save (at 320x240, about a fifth more time).
constexpr int64_t BANDS_MIN_PIXELS = 512 * 384;

struct Recorded {
    int type;
    const Bitmap *texture;
    uint32_t first; // of the frame's vertices
    int count;
};

// The frame being recorded, shared read-only with the workers while they draw.
struct Frame {
    Bitmap *target = nullptr;
    bool recording = false;
    bool nearest_first = false;
    int threads = 1; // the calling thread and the workers drawing this frame
    std::vector<Recorded> polygons;
    std::vector<PolyVertex> vertices;
    std::vector<PolyVertex *> pointers;
    std::vector<uint64_t> coverage; // nearest first: the pixels drawn so far
    int32_t words_per_row = 0;
    int band_count = 0;
    int row_top = 0, row_bottom = 0;
};

Frame frame;
int requested_threads = 0;
// Where a forked child puts its copies of the parent's workers (see shut).
std::vector<std::thread> *forked_workers = nullptr;

void draw_band(int band)
{
    const int rows = frame.row_bottom - frame.row_top;
    const int first = frame.row_top + int(int64_t(rows) * band / frame.band_count);
    const int end = frame.row_top + int(int64_t(rows) * (band + 1) / frame.band_count);
    if (!frame.nearest_first) {
        for (const Recorded &p : frame.polygons)
            draw_polygon_rows(frame.target, p.type, p.texture, p.count, &frame.pointers[p.first], first, end);
        return;
    }
    const Coverage coverage{frame.coverage.data(), frame.words_per_row};
    for (size_t i = frame.polygons.size(); i-- > 0;) {
        const Recorded &p = frame.polygons[i];
        draw_polygon_rows(frame.target, p.type, p.texture, p.count, &frame.pointers[p.first], first, end,
                          &coverage);
    }
}

// The workers: each waits for a new frame and takes bands until none is
// left. The calling thread takes bands too and waits only for the bands
// taken, not for every worker to check in: on a machine whose other cores are
// busy, a worker that wakes late finds nothing left and goes back to sleep.
//
// Bands are claimed from one word holding the frame's number (high half) and
// the next band (low half), so a worker still holding an earlier frame's
// number can never take a band of a later frame.
struct Pool {
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake, done;
    uint64_t generation = 0; // frames handed out; guarded by `lock`
    int bands = 0;           // the current frame's band count; guarded by `lock`
    bool stop = false;
    std::atomic<uint64_t> claim{0};
    std::atomic<int> bands_done{0};
    pid_t owner = 0;

    ~Pool() { shut(); }

    // Takes and draws bands of frame `gen` (of `count` bands) while any is left.
    void take_bands(uint64_t gen, int count)
    {
        const uint64_t tag = (gen & 0xFFFFFFFFu) << 32;
        uint64_t word = claim.load(std::memory_order_acquire);
        for (;;) {
            if ((word & ~uint64_t(0xFFFFFFFFu)) != tag || int(word & 0xFFFFFFFFu) >= count)
                return;
            if (!claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
                continue;
            draw_band(int(word & 0xFFFFFFFFu));
            if (bands_done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                std::lock_guard<std::mutex> hold(lock);
                done.notify_one();
            }
            word = claim.load(std::memory_order_acquire);
        }
    }

    // `seen`: the generation when the worker was started, so that it waits
    // for the next frame.
    void run(uint64_t seen)
    {
        for (;;) {
            int count;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [&] { return stop || generation != seen; });
                if (stop)
                    return;
                seen = generation;
                count = bands;
            }
            take_bands(seen, count);
        }
    }

    void start(int count)
    {
        shut();
        stop = false;
        owner = getpid();
        workers.reserve(size_t(count));
        const uint64_t now = generation;
        for (int i = 0; i < count; i++)
            workers.emplace_back([this, now] { run(now); });
    }

    void shut()
    {
        if (!workers.empty() && owner != getpid()) {
            // A forked child (a death test, say) ending: its copies of the
            // parent's workers name no thread of its own and can be neither
            // joined nor detached; they are left as they are.
            forked_workers = new std::vector<std::thread>(std::move(workers));
            workers.clear();
            return;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
        }
        wake.notify_all();
        for (std::thread &t : workers)
            t.join();
        workers.clear();
    }

    // Draws every band of the frame with the workers and the calling thread.
    void draw(int count)
    {
        uint64_t gen;
        {
            std::lock_guard<std::mutex> hold(lock);
            gen = ++generation;
            bands = count;
            bands_done.store(0, std::memory_order_relaxed);
            claim.store((gen & 0xFFFFFFFFu) << 32, std::memory_order_release);
        }
        wake.notify_all();
        take_bands(gen, count);
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [&] { return bands_done.load(std::memory_order_acquire) == count; });
    }
};

Pool &pool()
{
    static Pool p;
    return p;
}

} // namespace

void render_set_threads(int count) { requested_threads = std::max(count, 0); }

int render_threads()
{
    if (requested_threads > 0)
        return requested_threads;
    return std::max(1, int(std::thread::hardware_concurrency()));
}

bool bands_begin(Bitmap *target, bool nearest_first)
{
    frame.recording = false;
    if (!target || !target->pixels)
        return false;
    const int threads = render_threads();
    int workers = 0;
    if (threads > 1 && int64_t(target->width) * int64_t(target->height) >= BANDS_MIN_PIXELS) {
        Pool &p = pool();
        // A forked child has the records of its parent's workers but not the
        // threads themselves: it draws on its own.
        if (p.workers.empty() || p.owner == getpid()) {
            if (p.workers.empty() || int(p.workers.size()) != threads - 1)
                p.start(threads - 1);
            workers = threads - 1;
        }
    }
    if (workers == 0 && !nearest_first)
        return false;
    frame.target = target;
    frame.threads = workers + 1;
    frame.nearest_first = nearest_first;
    frame.polygons.clear();
    frame.vertices.clear();
    frame.recording = true;
    return true;
}

bool bands_recording() { return frame.recording; }

void bands_add(int type, const Bitmap *texture, int count, PolyVertex *const *vertices)
{
    if (count <= 0)
        return;
    frame.polygons.push_back(Recorded{type, texture, uint32_t(frame.vertices.size()), count});
    for (int i = 0; i < count; i++)
        frame.vertices.push_back(*vertices[i]);
}

void bands_finish()
{
    if (!frame.recording)
        return;
    frame.recording = false;
    if (frame.polygons.empty())
        return;
    // The pointers are made once the vertices no longer move.
    frame.pointers.resize(frame.vertices.size());
    for (size_t i = 0; i < frame.vertices.size(); i++)
        frame.pointers[i] = &frame.vertices[i];
    const Bitmap *t = frame.target;
    frame.row_top = std::max(t->clip_top, 0);
    frame.row_bottom = std::min(t->clip_bottom, t->height);
    if (frame.row_bottom <= frame.row_top)
        return;
    if (frame.nearest_first) {
        frame.words_per_row = (t->width + 63) / 64;
        frame.coverage.assign(size_t(frame.words_per_row) * size_t(t->height), 0);
    }
    if (frame.threads == 1) {
        frame.band_count = 1;
        draw_band(0);
        return;
    }
    frame.band_count = std::min(frame.threads * BANDS_PER_THREAD, frame.row_bottom - frame.row_top);
    pool().draw(frame.band_count);
}
