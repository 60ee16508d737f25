// The Vulkan back end's submission thread: finished command buffers go to a
// thread of their own through a ring of four jobs (or are submitted on the
// calling thread when the queue has been idle), and the main thread knows a
// frame is complete through the job's ticket and its fence.
#include <ctime>
#include <cstdlib>
#include <utility>

#include "gfx/gfx_vk_local.h"
#include "util/mem.h"
#include "util/stop.h"

static std::int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Submits one batch of recorded work with its fence. Once a stop is asked
// only the fence goes: it signals when the work already on the queue is
// done (so every wait for it ends), and nothing new runs on the way out.
VkResult vk_submit(velk_vk *vk, const VkSubmitInfo *si, VkFence fence)
{
    if (!velk_stop_before_long_call())
        return vk->f.vkQueueSubmit(vk->queue, 0, nullptr, fence);
    return vk->f.vkQueueSubmit(vk->queue, 1, si, fence);
}

// Submits one job, and presents after it, on the calling thread.
static void sub_run(velk_vk *vk, const velk_vk_job *job)
{
    auto &f = vk->f;
    VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = job->wait ? 1 : 0;
    si.pWaitSemaphores = job->wait ? &job->wait : nullptr;
    si.pWaitDstStageMask = job->wait ? &stage : nullptr;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &job->cmd;
    si.signalSemaphoreCount = job->signal ? 1 : 0;
    si.pSignalSemaphores = job->signal ? &job->signal : nullptr;
    vk_submit(vk, &si, job->fence);
    if (!job->swapchain || velk_stop_asked())
        return;
    VkPresentInfoKHR pi{};
    pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    pi.waitSemaphoreCount = job->signal ? 1 : 0;
    pi.pWaitSemaphores = job->signal ? &job->signal : nullptr;
    pi.swapchainCount = 1;
    pi.pSwapchains = &job->swapchain;
    pi.pImageIndices = &job->image;
    pthread_mutex_lock(&vk->present_mutex);
    VkResult r = f.vkQueuePresentKHR(vk->queue, &pi);
    pthread_mutex_unlock(&vk->present_mutex);
    if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR)
        __atomic_store_n(&vk->swapchain_stale, 1, __ATOMIC_RELEASE);
}

static void *sub_work(void *arg)
{
    velk_vk *vk = static_cast<velk_vk *>(arg);
    pthread_mutex_lock(&vk->queue_mutex);
    for (;;) {
        while (!vk->stop && vk->posted == vk->done)
            pthread_cond_wait(&vk->work, &vk->queue_mutex);
        if (vk->posted == vk->done)
            break;
        velk_vk_job job = vk->ring[static_cast<std::uint32_t>(vk->done) % VK_RING];
        pthread_mutex_unlock(&vk->queue_mutex);
        // A job that runs out of memory counts as done all the same, so that
        // no wait for its ticket hangs; its fence goes out with the
        // submission, ahead of anything that allocates.
        velk_mem_guard("vulkan", "a frame is not shown", [&] { sub_run(vk, &job); });
        pthread_mutex_lock(&vk->queue_mutex);
        vk->done++;
        pthread_cond_broadcast(&vk->done_cond);
    }
    pthread_mutex_unlock(&vk->queue_mutex);
    return nullptr;
}

void vk_sub_start(velk_vk *vk)
{
    pthread_mutex_init(&vk->queue_mutex, nullptr);
    pthread_mutex_init(&vk->present_mutex, nullptr);
    pthread_cond_init(&vk->work, nullptr);
    pthread_cond_init(&vk->done_cond, nullptr);
    vk->sync_made = 1;
    const char *env = getenv("VELK_VK_THREAD");
    if (env && env[0] == '0')
        return;
    vk->running = pthread_create(&vk->thread, nullptr, sub_work, vk) == 0;
}

// Stops the thread after the jobs already queued have run.
void vk_sub_stop(velk_vk *vk)
{
    if (vk->running) {
        pthread_mutex_lock(&vk->queue_mutex);
        vk->stop = 1;
        pthread_cond_signal(&vk->work);
        pthread_mutex_unlock(&vk->queue_mutex);
        pthread_join(vk->thread, nullptr);
        vk->running = 0;
    }
    if (vk->sync_made) {
        pthread_mutex_destroy(&vk->queue_mutex);
        pthread_mutex_destroy(&vk->present_mutex);
        pthread_cond_destroy(&vk->work);
        pthread_cond_destroy(&vk->done_cond);
        vk->sync_made = 0;
    }
}

// Waits until the thread has run every posted job.
void vk_sub_drain(velk_vk *vk)
{
    if (!vk->running)
        return;
    pthread_mutex_lock(&vk->queue_mutex);
    while (vk->done != vk->posted)
        pthread_cond_wait(&vk->done_cond, &vk->queue_mutex);
    pthread_mutex_unlock(&vk->queue_mutex);
}

// A frame job that follows the previous one within 2 ms goes to the thread; one
// after a longer gap, and the present behind it, is submitted here once the
// queue has drained, unless the frame is late.
void vk_sub_post(velk_vk *vk, const velk_vk_job *job, int is_present)
{
    if (!vk->running) {
        sub_run(vk, job);
        return;
    }
    if (!is_present) {
        std::int64_t t = now_ns();
        vk->run_inline = t - vk->last_frame_ns < 2000000 ? 0 : !vk->late;
        vk->last_frame_ns = t;
    }
    if (vk->run_inline) {
        vk_sub_drain(vk);
        sub_run(vk, job);
        return;
    }
    pthread_mutex_lock(&vk->queue_mutex);
    while (vk->posted - vk->done >= VK_RING)
        pthread_cond_wait(&vk->done_cond, &vk->queue_mutex);
    vk->ring[static_cast<std::uint32_t>(vk->posted) % VK_RING] = *job;
    vk->posted++;
    if (is_present)
        vk->cur.present_ticket = vk->posted;
    else
        vk->cur.frame_ticket = vk->posted;
    pthread_cond_signal(&vk->work);
    pthread_mutex_unlock(&vk->queue_mutex);
}

// Waits for a slot's last frame job: its ticket (the job has left the
// queue), then its fence, polled briefly first (a frame is usually done by
// then; after a miss the next 64 waits skip polling).
static void slot_wait_frame(velk_vk *vk, vk_slot *slot)
{
    if (!slot->frame_pending)
        return;
    slot->frame_pending = 0;
    vk_wait_ticket(vk, slot->frame_ticket);
    auto &f = vk->f;
    if (vk->poll_pause > 0) {
        vk->poll_pause--;
    } else {
        for (int i = 0; i < 256; i++)
            if (f.vkWaitForFences(vk->device, 1, &slot->frame_fence, VK_TRUE, 0) == VK_SUCCESS)
                return;
        vk->poll_pause = 64;
    }
    f.vkWaitForFences(vk->device, 1, &slot->frame_fence, VK_TRUE, UINT64_MAX);
}

// The current slot's submitted frame is complete, so its buffers may be written.
void vk_wait_frame(velk_vk *vk) { slot_wait_frame(vk, &vk->cur); }

// The other slot's submitted frame is complete (before writing what both
// slots share, or with one frame in flight).
void vk_wait_other(velk_vk *vk) { slot_wait_frame(vk, &vk->other); }

// A slot's last present is complete: its command buffer, acquire semaphore
// and layer buffers are free again.
void vk_wait_present(velk_vk *vk, const vk_slot *slot)
{
    vk_wait_ticket(vk, slot->present_ticket);
    vk->f.vkWaitForFences(vk->device, 1, &slot->present_fence, VK_TRUE, UINT64_MAX);
}

// Makes the other slot current once its frame and present (two frames ago)
// are done. Not while texture copies are queued: they read the current
// slot's staging buffer.
void vk_frame_next(velk_vk *vk)
{
    if (vk->copy_count > 0)
        return;
    vk->advance = 0;
    vk->staging_in_use = 0;
    std::swap(vk->cur, vk->other);
    vk_wait_frame(vk);
    vk_wait_present(vk, &vk->cur);
}

// Waits until the thread has run the job that took a ticket.
void vk_wait_ticket(velk_vk *vk, std::int32_t ticket)
{
    if (!vk->running)
        return;
    pthread_mutex_lock(&vk->queue_mutex);
    while (vk->done - ticket < 0)
        pthread_cond_wait(&vk->done_cond, &vk->queue_mutex);
    pthread_mutex_unlock(&vk->queue_mutex);
}

void vk_wait_all(velk_vk *vk)
{
    vk_wait_frame(vk);
    vk_wait_other(vk);
    vk_sub_drain(vk);
    if (vk->device)
        vk->f.vkDeviceWaitIdle(vk->device);
}

void velk_vk_set_late(velk_vk *vk, int late)
{
    if (vk)
        vk->late = late != 0;
}
