// The Vulkan back end's textures: indexed textures in the two-image atlas (or
// images of their own), direct RGBA images, changed rectangles and palettes,
// read-back, the atlas's emptying and growth, and the one upload path through
// a staging buffer whose copies ride in the next frame's command buffer.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "codec/texture.h"
#include "gfx/gfx_vk_local.h"
#include "util/mem.h"

// Keeps textures by id, each as a rectangle of the shared index atlas with palette rows beside it,
// as an index and palette image of its own, or as a direct RGBA image. Texels are copied at once
// into the current slot's staging buffer and queued; the queue reaches the images when
// vk_record_uploads writes it into a command buffer, or sooner through vk_flush_uploads. Dropping,
// reading or growing an image flushes that queue first, because queued copies hold image handles.
// A changed texture is overwritten in place if it can be, otherwise its entry is dropped and
// placed anew.
velk_vk_tex_entry *vk_entry(velk_vk *vk, int id)
{
    // Ids start at 1, so id 1 is entries[0]; id 0 and ids past the table give null.
    return id >= 1 && id <= vk->entry_cap ? &vk->entries[id - 1] : nullptr;
}

// Makes the table reach `id` and returns 0 when memory runs out, leaving the old table in use.
// Growth may move the table, so entry pointers taken before this call must not be used after it.
static int entries_grow(velk_vk *vk, int id)
{
    if (id <= vk->entry_cap)
        return 1;
    std::int32_t cap = vk->entry_cap, old = vk->entry_cap;
    if (!velk_grow(&vk->entries, &cap, id, 16))
        return 0;
    // The new tail is zeroed so that its entries count as kind 0 without images, which is what
    // vk_entry_drop tests before it frees anything.
    std::memset(static_cast<void *>(vk->entries + old), 0,
                static_cast<std::size_t>(cap - old) * sizeof(velk_vk_tex_entry));
    vk->entry_cap = cap;
    // The shared frame finds entries by base address and stride, without knowing the Vulkan type,
    // so it has to learn the new base and count after each growth.
    vk->frame.atlas.entries = reinterpret_cast<std::uint8_t *>(vk->entries);
    vk->frame.atlas.entry_size = sizeof(velk_vk_tex_entry);
    vk->frame.atlas.entry_count = cap;
    return 1;
}

// Frees an entry's images, set and texel record; the entry becomes kind 0.
void vk_entry_drop(velk_vk *vk, velk_vk_tex_entry *e)
{
    velk_texels_free(&e->head.texels);
    // An entry that lives in the atlas owns no image or set, so dropping it costs no wait. For the
    // others the order matters: queued copies may still name these images and must run first, and
    // then all submitted work must end before the handles are destroyed.
    if (e->index.image || e->palette.image || e->direct.image || e->set) {
        vk_flush_uploads(vk);
        vk_wait_all(vk);
        vk_set_free(vk, &e->set);
        vk_image_free(vk, &e->index);
        vk_image_free(vk, &e->palette);
        vk_image_free(vk, &e->direct);
    }
    // This also clears in_atlas. The atlas area is not handed back here; velk_gpu_tex_resend has
    // already counted it in `freed`.
    std::memset(static_cast<void *>(e), 0, sizeof *e);
}

// ---- Uploads ----

void vk_record_uploads(velk_vk *vk, VkCommandBuffer cmd)
{
    // The barriers at both ends separate the copies from whatever the command buffer does before
    // and after them. The queue is left as it is, so the caller resets copy_count.
    vk_barrier(vk, cmd);
    // `since` counts the copies recorded after the last barrier. Only those can race with the next
    // one, as a barrier already orders everything before it.
    int since = 0;
    for (int i = 0; i < vk->copy_count; i++) {
        const velk_vk_copy *c = &vk->copies[i];
        // A barrier is forced after 256 copies, which bounds the pairwise search below to 256
        // comparisons for each copy.
        int conflict = since >= 256;
        for (int k = i - since; k < i && !conflict; k++) {
            const velk_vk_copy *o = &vk->copies[k];
            const VkOffset3D &a = c->region.imageOffset, &b = o->region.imageOffset;
            const VkExtent3D &ea = c->region.imageExtent, &eb = o->region.imageExtent;
            // Copies without a barrier between them have no order, so two that write the same
            // texels need one for the later upload to win. The comparisons are strict: 16 wide
            // rectangles at x 0 and x 16 only touch, since 16 < 0 + 16 is false, and need no
            // barrier.
            conflict = o->image == c->image && a.x < b.x + static_cast<int>(eb.width) &&
                       b.x < a.x + static_cast<int>(ea.width) && a.y < b.y + static_cast<int>(eb.height) &&
                       b.y < a.y + static_cast<int>(ea.height);
        }
        if (conflict) {
            vk_barrier(vk, cmd);
            since = 0;
        }
        vk->f.vkCmdCopyBufferToImage(cmd, vk->cur.staging.buffer, c->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c->region);
        since++;
    }
    vk_barrier(vk, cmd);
}

// Runs the queued copies now on the one-time command buffer.
void vk_flush_uploads(velk_vk *vk)
{
    if (vk->copy_count == 0)
        return;
    vk_wait_frame(vk);
    VkCommandBuffer cmd = vk_one_begin(vk);
    vk_record_uploads(vk, cmd);
    vk_one_end(vk);
    // Both counters go back together, and the next upload writes over the staging buffer from
    // offset 0. That relies on vk_one_end returning only once the copies have run.
    vk->copy_count = 0;
    vk->staging_fill = 0;
}

// Queues a w x h block of texels (`bpp` bytes each, rows `pitch` texels
// apart) for the image at (x, y).
void vk_image_upload(velk_vk *vk, const velk_vk_image *img, int x, int y, int w, int h, const void *src, int bpp,
                     int pitch)
{
    // An image that was never made or an empty block is skipped silently, so callers need not test
    // for either.
    if (!img->image || w < 1 || h < 1)
        return;
    // Sizes are worked out in 64 bits, so that a large image cannot overflow an int.
    std::uint64_t row = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(bpp);
    std::uint64_t need = row * static_cast<std::uint64_t>(h);
    // The first pass succeeds when the block fits behind what is already queued. If not, the queue
    // is flushed, the buffer is enlarged when even an empty one is too small, and the loop tries
    // again.
    for (;;) {
        // The current staging buffer feeds a submitted frame: the other
        // slot's is free once its frame (two frames ago) is done.
        if (vk->staging_in_use)
            vk_frame_next(vk);
        // Rounds the offset up to a multiple of 16, so 33 becomes 48 and 32 stays. Vulkan wants
        // copy offsets aligned to 4 bytes and to the texel size, and 16 meets both for 1 and 4
        // byte texels.
        std::uint64_t at = (vk->staging_fill + 15) & ~static_cast<std::uint64_t>(15);
        if (vk->cur.staging.buffer && at + need <= vk->cur.staging.size) {
            // If the queue cannot grow the upload is dropped, with the count and the fill still
            // unchanged.
            if (!velk_grow(&vk->copies, &vk->copy_cap, vk->copy_count + 1, 64))
                return;
            std::uint8_t *dst = static_cast<std::uint8_t *>(vk->cur.staging.mapped) + at;
            const std::uint8_t *s = static_cast<const std::uint8_t *>(src);
            // Rows are packed tightly in the staging buffer whatever the source pitch: a 4 wide
            // block out of a 64 wide texture is read at 0, 64, 128 and written at 0, 4, 8. The
            // source is no longer needed afterwards, and callers free it right away.
            for (int r = 0; r < h; r++)
                std::memcpy(dst + r * row, s + static_cast<std::size_t>(r) * static_cast<std::size_t>(pitch) * bpp,
                            row);
            velk_vk_copy *c = &vk->copies[vk->copy_count++];
            // The zeroed region leaves bufferRowLength and bufferImageHeight at 0, which Vulkan
            // takes as tightly packed rows.
            std::memset(c, 0, sizeof *c);
            c->image = img->image;
            c->region.bufferOffset = at;
            c->region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            c->region.imageOffset = {x, y, 0};
            c->region.imageExtent = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1};
            vk->staging_fill = at + need;
            return;
        }
        vk_flush_uploads(vk);
        if (vk->cur.staging.size < need) {
            // Sizes double from 1 MiB: a 1500 x 1000 RGBA image needs 6,000,000 bytes and gets 8
            // MiB.
            std::uint64_t size = 1u << 20;
            while (size < need)
                size *= 2;
            // Submitted work may still read the old buffer, so everything is waited for before it
            // is freed.
            vk_wait_all(vk);
            vk_buffer_free(vk, &vk->cur.staging);
            if (!vk_buffer_make_for(vk, &vk->cur.staging, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 0))
                return;
        }
    }
}

// Uploads the one texel and palette row that untextured polygons sample, which lets them share the
// atlas and its batches with textured ones. Without room nothing is uploaded and the old template
// stays.
void vk_atlas_reserve_flat(velk_vk *vk)
{
    std::uint8_t row[1024];
    if (!velk_gpu_frame_flat_place(&vk->frame, &vk->frame.atlas, row))
        return;
    // velk_gpu_frame_flat_place has just filled the template: words 0 and 1 are the texel's
    // position, word 4 its palette row.
    const std::uint16_t *t = vk->frame.flat_tmpl;
    const std::uint8_t zero = 0;
    vk_image_upload(vk, &vk->atlas_index, t[0], t[1], 1, 1, &zero, 1, 1);
    vk_image_upload(vk, &vk->atlas_palette, 0, t[4], 256, 1, row, 4, 256);
}

// ---- Textures ----

static void atlas_write(velk_vk *vk, const velk_vk_tex_entry *e, const velk_texture *tex, const std::uint8_t *pal)
{
    vk_image_upload(vk, &vk->atlas_index, e->head.atlas_x, e->head.atlas_y, tex->width, tex->height, tex->indexed, 1,
                    tex->width);
    // A texture without palette rows writes its indices only.
    if (pal && tex->palette_rows > 0)
        vk_image_upload(vk, &vk->atlas_palette, 0, e->head.pal_row, 256, tex->palette_rows, pal, 4, 256);
}

// The shared texture paths write through these (an entry begins with its head).
static_assert(offsetof(velk_vk_tex_entry, head) == 0, "the head comes first");
// Hands the shared code a writer that hides the Vulkan types: `backend` is the velk_vk passed
// along with it, and the cast from head to entry holds only while the head is the first member.
static void atlas_write_of(void *backend, const velk_gpu_tex_entry *head, const velk_texture *tex,
                           const std::uint8_t *pal)
{
    atlas_write(static_cast<velk_vk *>(backend), reinterpret_cast<const velk_vk_tex_entry *>(head), tex, pal);
}

static int same_indexed(const velk_vk_tex_entry *e, const velk_texture *tex)
{
    return velk_gpu_tex_same_indexed(&e->head, tex);
}

// The way out when the atlas has no room. On failure the images made so far stay in the entry, and
// the next vk_entry_drop frees them.
static int own_indexed(velk_vk *vk, velk_vk_tex_entry *e, const velk_texture *tex, const std::uint8_t *pal)
{
    // The index image is also a transfer source because velk_vk_texture_read copies it back; the
    // palette is not read back and does without.
    const VkImageUsageFlags use =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (!vk_image_make(vk, &e->index, VK_FORMAT_R8_UINT, tex->width, tex->height, use, VK_IMAGE_ASPECT_COLOR_BIT))
        return 0;
    vk_image_upload(vk, &e->index, 0, 0, tex->width, tex->height, tex->indexed, 1, tex->width);
    if (pal && tex->palette_rows > 0) {
        if (!vk_image_make(vk, &e->palette, VK_FORMAT_R8G8B8A8_UNORM, 256, tex->palette_rows,
                           VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT))
            return 0;
        vk_image_upload(vk, &e->palette, 0, 0, 256, tex->palette_rows, pal, 4, 256);
    }
    e->set = vk_set_make_with(vk, vk->nearest, &e->index, &e->palette, nullptr);
    return e->set != VK_NULL_HANDLE;
}

// Sets, replaces or (with a null `tex`) removes a texture. A failure on the way leaves the entry
// at kind none, and polygons that use it are then not drawn.
void velk_vk_texture(velk_vk *vk, int id, const velk_texture *tex)
{
    if (!vk || id < 1)
        return;
    // Removing an id that was never stored must not grow the table.
    if (!tex && id > vk->entry_cap)
        return;
    if (!entries_grow(vk, id))
        return;
    velk_vk_tex_entry *e = &vk->entries[id - 1];
    velk_gpu_atlas *a = &vk->frame.atlas;

    // The cheapest case comes first: an index texture of the same size already in the atlas keeps
    // its place, and only its texels and palette are written.
    if (velk_gpu_tex_in_place(&vk->frame, &e->head, tex, atlas_write_of, vk))
        return;
    velk_texels keep{};
    // -1 means the direct image already held still serves. 1 means the texel record has been moved
    // into `keep`, out of reach of the vk_entry_drop below, which would free it.
    const int kept = velk_gpu_tex_resend(a, &e->head, tex, e->direct.image != VK_NULL_HANDLE, &keep);
    if (kept < 0)
        return;
    vk_entry_drop(vk, e);
    // From here on each early return frees `keep`, since the entry no longer owns that record.
    if (!tex || tex->width < 1 || tex->height < 1) {
        velk_texels_free(&keep);
        return;
    }
    e->head.width = tex->width;
    e->head.height = tex->height;
    if (tex->format == VELK_TEXTURE_RGBA) {
        std::uint8_t *px = velk_gpu_direct_rgba(tex);
        e->head.kind = VELK_GPU_TEX_DIRECT;
        if (!px || !vk_image_make(vk, &e->direct, VK_FORMAT_R8G8B8A8_UNORM, tex->width, tex->height,
                                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                      VK_IMAGE_USAGE_SAMPLED_BIT,
                                  VK_IMAGE_ASPECT_COLOR_BIT)) {
            velk_free(px);
            velk_texels_free(&keep);
            e->head.kind = VELK_GPU_TEX_NONE;
            return;
        }
        vk_image_upload(vk, &e->direct, 0, 0, tex->width, tex->height, px, 4, tex->width);
        velk_free(px);
        // A direct image cannot use the atlas's descriptor set, so it needs its own.
        e->set = vk_set_make_with(vk, vk->nearest, nullptr, nullptr, &e->direct);
        if (!e->set)
            e->head.kind = VELK_GPU_TEX_NONE;
    } else {
        std::uint8_t *pal = tex->palette_rows > 0 ? velk_gpu_palette_rgba(tex) : nullptr;
        // Zero palette rows is a valid texture without a palette; rows that could not be converted
        // are a failure.
        if (!tex->indexed || (tex->palette_rows > 0 && !pal)) {
            velk_free(pal);
            velk_texels_free(&keep);
            return;
        }
        e->head.kind = VELK_GPU_TEX_INDEXED;
        e->head.rows = tex->palette_rows;
        // The head's kind, size and rows must be set before this call, which reads them to find a
        // place. Only when the atlas refuses does the texture get images of its own.
        if (velk_gpu_atlas_put(a, &e->head))
            atlas_write(vk, e, tex, pal);
        else if (!own_indexed(vk, e, tex, pal))
            e->head.kind = VELK_GPU_TEX_NONE;
        velk_free(pal);
    }
    // Puts a kept texel record back or, when ordered frames are on, builds a new one.
    velk_gpu_tex_settle(&vk->frame, &e->head, tex, kept, &keep);
}

// Sends only the changed rectangle. When the stored entry does not match the texture, or the
// rectangle leaves it, the whole texture is sent instead.
void velk_vk_texture_rect(velk_vk *vk, int id, const velk_texture *tex, int x, int y, int w, int h)
{
    if (!vk || !tex || id < 1 || w < 1 || h < 1 || id > vk->entry_cap)
        return;
    velk_vk_tex_entry *e = vk_entry(vk, id);
    // The limit is written as a subtraction so that a huge x cannot overflow: with width 64 and w
    // 16, x may be at most 48.
    if (!same_indexed(e, tex) || x < 0 || y < 0 || x > tex->width - w || y > tex->height - h) {
        velk_vk_texture(vk, id, tex);
        return;
    }
    // Points at the rectangle's first texel; the pitch passed below stays the full texture width.
    const std::uint8_t *src = tex->indexed + static_cast<std::size_t>(y) * tex->width + x;
    if (e->head.in_atlas)
        vk_image_upload(vk, &vk->atlas_index, e->head.atlas_x + x, e->head.atlas_y + y, w, h, src, 1, tex->width);
    else
        vk_image_upload(vk, &e->index, x, y, w, h, src, 1, tex->width);
    if (vk->frame.order_on)
        velk_gpu_tex_keep(&vk->frame.atlas, &e->head, tex, x, y, w, h, 0);
}

// The palette rows of an entry, wherever they live.
static void palette_write_of(void *backend, const velk_gpu_tex_entry *head, const velk_texture *tex,
                             const std::uint8_t *pal)
{
    velk_vk *vk = static_cast<velk_vk *>(backend);
    const velk_vk_tex_entry *e = reinterpret_cast<const velk_vk_tex_entry *>(head);
    if (head->in_atlas)
        vk_image_upload(vk, &vk->atlas_palette, 0, head->pal_row, 256, tex->palette_rows, pal, 4, 256);
    else
        vk_image_upload(vk, &e->palette, 0, 0, 256, tex->palette_rows, pal, 4, 256);
}

// Replaces the palette alone and returns 1. A return of 0 means nothing was written, for example
// because the row count differs.
int velk_vk_texture_palette(velk_vk *vk, int id, const velk_texture *tex)
{
    velk_vk_tex_entry *e = vk && tex ? vk_entry(vk, id) : nullptr;
    return e && velk_gpu_tex_palette(&vk->frame, &e->head, tex, e->palette.image != VK_NULL_HANDLE,
                                     palette_write_of, vk);
}

// Copies a rectangle of an image into the read-back buffer; its bytes or null.
const std::uint8_t *vk_read_image(velk_vk *vk, VkImage image, int x, int y, int w, int h, int bpp)
{
    std::uint64_t need = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * static_cast<std::uint64_t>(bpp);
    // Queued uploads may target this very image, so they must land before it is read.
    vk_flush_uploads(vk);
    vk_wait_frame(vk);
    // The buffer only grows and starts at 64 KiB, which just holds a 128 x 128 RGBA read.
    if (vk->readback.size < need) {
        vk_buffer_free(vk, &vk->readback);
        if (!vk_buffer_make_for(vk, &vk->readback, std::max<std::uint64_t>(65536, need),
                                VK_BUFFER_USAGE_TRANSFER_DST_BIT, 1))
            return nullptr;
    }
    VkCommandBuffer cmd = vk_one_begin(vk);
    vk_barrier(vk, cmd);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1};
    vk->f.vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_GENERAL, vk->readback.buffer, 1, &region);
    vk_barrier(vk, cmd);
    vk_one_end(vk);
    // The pointer leads into the one shared read-back buffer, so the next read overwrites it; copy
    // the bytes out first.
    return static_cast<const std::uint8_t *>(vk->readback.mapped);
}

// `out` needs one byte a texel for an index texture and four for a direct one: 2048 or 8192 bytes
// at 64 x 32. It is left untouched when 0 is returned.
int velk_vk_texture_read(velk_vk *vk, int id, std::uint8_t *out)
{
    velk_vk_tex_entry *e = vk && out ? vk_entry(vk, id) : nullptr;
    if (!e || e->head.kind == VELK_GPU_TEX_NONE)
        return 0;
    int w = e->head.width, h = e->head.height;
    const std::uint8_t *px = nullptr;
    std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (e->head.kind == VELK_GPU_TEX_DIRECT) {
        px = e->direct.image ? vk_read_image(vk, e->direct.image, 0, 0, w, h, 4) : nullptr;
        bytes *= 4;
    } else if (e->head.in_atlas) {
        px = vk_read_image(vk, vk->atlas_index.image, e->head.atlas_x, e->head.atlas_y, w, h, 1);
    } else if (e->index.image) {
        px = vk_read_image(vk, e->index.image, 0, 0, w, h, 1);
    }
    if (!px)
        return 0;
    std::memcpy(out, px, bytes);
    // The upload changed the alpha coding for the GPU, so it is turned back here.
    if (e->head.kind == VELK_GPU_TEX_DIRECT)
        velk_gpu_direct_alpha_back(out, static_cast<std::int64_t>(w) * h);
    return 1;
}

// Empties the atlas, first enlarging whichever image ran short since the last emptying. Indexed
// textures that lived in it have to be sent again afterwards.
void velk_vk_atlas_clear(velk_vk *vk)
{
    if (!vk)
        return;
    velk_gpu_atlas *a = &vk->frame.atlas;
    // Doubles up to the limit: height 1024 with a maximum of 4096 becomes 2048.
    int height = a->grow_height ? std::min(a->height * 2, a->max_height) : a->height;
    int rows = a->grow_rows ? std::min(a->pal_rows * 2, a->max_pal_rows) : a->pal_rows;
    if (height != a->height || rows != a->pal_rows) {
        vk_flush_uploads(vk);
        vk_wait_all(vk);
        const VkImageUsageFlags use = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        // The new images and the set are all made before an old one is freed, so a failure at any
        // step leaves the old atlas whole and in use.
        velk_vk_image index{}, palette{};
        int ok = 1;
        if (height != a->height)
            ok = vk_image_make(vk, &index, VK_FORMAT_R8_UINT, a->width, height,
                               use | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT);
        if (ok && rows != a->pal_rows)
            ok = vk_image_make(vk, &palette, VK_FORMAT_R8G8B8A8_UNORM, 256, rows, use, VK_IMAGE_ASPECT_COLOR_BIT);
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (ok) {
            // The set pairs a new image with the old one that did not need to grow.
            set = vk_set_make_with(vk, vk->nearest, index.image ? &index : &vk->atlas_index,
                                   palette.image ? &palette : &vk->atlas_palette, nullptr);
            ok = set != VK_NULL_HANDLE;
        }
        if (!ok) {
            vk_image_free(vk, &index);
            vk_image_free(vk, &palette);
        } else {
            if (index.image) {
                vk_image_free(vk, &vk->atlas_index);
                vk->atlas_index = index;
                a->height = height;
            }
            if (palette.image) {
                vk_image_free(vk, &vk->atlas_palette);
                vk->atlas_palette = palette;
                a->pal_rows = rows;
            }
            vk_set_free(vk, &vk->atlas_set);
            vk->atlas_set = set;
        }
    }
    velk_gpu_atlas_empty(a);
    // Entries keep their kind, size and texel record, by which velk_gpu_tex_resend recognises a
    // texture sent again.
    for (int i = 0; i < vk->entry_cap; i++)
        vk->entries[i].head.in_atlas = 0;
    // Emptying also dropped the flat texel. Reserved first, it lands at 0, 0 with palette row 0.
    vk_atlas_reserve_flat(vk);
}
