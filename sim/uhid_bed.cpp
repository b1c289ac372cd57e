/*
 * Emulates products through the kernel's uhid interface, so real hid devices and hidraw nodes
 * appear. Each interface opens its own uhid descriptor and writes a create event whose HID_PHYS
 * names the process and port; Locate then finds the kernel's device and node by that value. One
 * worker thread polls every live descriptor plus an eventfd. It hands each kernel event to the
 * node's UhidReports, records feature reports, notifies the observer and writes the reply,
 * sometimes after a fault's delay. The bed mutex guards the product list, each node's mutex guards
 * its model and records, and only the worker touches held replies.
 */
#include "uhid_bed.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "uhid_reports.h"

namespace kvn::sim {
namespace {

// How long the kernel may take to bind a new device and make its node.
constexpr std::chrono::seconds kNodeWait{10};
// Locate rechecks sysfs and /dev at this interval until kNodeWait runs out.
constexpr std::chrono::milliseconds kNodePoll{5};

bool WriteEvent(int fd, const uhid_event &event) {
  // Retries only when a signal interrupts the write; any other error returns false with errno left
  // for the caller's message.
  for (;;) {
    const ssize_t written = ::write(fd, &event, sizeof event);
    if (written >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// Reads errno when called, so it must run before anything else can change it.
std::string Errno(const std::string &what) { return what + ": " + std::strerror(errno); }

// The line KEY=value of a sysfs uevent file, or empty.
std::string UeventValue(const std::filesystem::path &file, const std::string &key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // The key must be followed directly by '=', so HID_PHYS doesn't match a line HID_PHYSX=1.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return {};
}

}  // namespace

struct UhidNodePaths {
  std::string devicePath;
  std::string hidName;
  std::string sysPath;
};

struct UhidNode::Impl : ModelHost {
  explicit Impl(std::unique_ptr<DeviceModel> model, std::size_t featureReportBytes)
      : reports(std::move(model), featureReportBytes) {}

  UhidBed::Impl *bed = nullptr;
  UhidNode *self = nullptr;
  // The owning product's slot in the bed's list, so one node's outcome can unplug the whole
  // product.
  std::size_t productIndex = 0;
  // This interface's own uhid descriptor, closed only by the bed's destructor.
  int fd = -1;
  std::string phys;  // HID_PHYS, which names this node among all the kernel's hid devices
  std::string devicePath;
  std::string hidName;
  std::string sysPath;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // destroying lets only the first caller of Destroy write UHID_DESTROY; the worker and Gone()
  // read gone without taking any lock.
  std::atomic<bool> destroying{false};
  std::atomic<bool> gone{false};

  // Guards reports and records; the worker holds it while it calls the model.
  mutable std::mutex mutex;
  UhidReports reports;
  std::vector<ReportRecord> records;

  const std::string &DevicePath() const override { return devicePath; }
  // Runs with the node lock held, so it only passes the request to reports and doesn't take the
  // bed lock.
  void Unplug() override { reports.RequestUnplug(); }  // from the model, lock held

  // Destroys the uhid device once; the kernel has removed its hid device
  // and node when this returns, and only then is the node gone.
  void Destroy() {
    // A node whose descriptor failed, or whose device the kernel already dropped, is already gone,
    // so nothing is written for it.
    if (gone.load() || destroying.exchange(true)) return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    WriteEvent(fd, event);
    gone.store(true);
  }
};

// A reply (or an unplug) that a fault holds back; only the worker thread
// keeps these.
struct HeldOutcome {
  // Points into a node the bed owns; the shown code never removes products, so the pointer stays
  // valid.
  UhidNode::Impl *node = nullptr;
  UhidOutcome outcome;
  std::chrono::steady_clock::time_point due;
};

struct UhidBed::Impl {
  UhidPaths paths;
  mutable std::mutex mutex;  // the product list and the counters
  std::vector<std::unique_ptr<UhidProduct>> products;
  // Runs parallel to products, so a product's index also finds its port.
  std::vector<std::string> ports;  // each product's port path, by index
  unsigned nextPort = 1;
  // Wake writes here to break the worker out of poll after a product is added or on stop.
  int wakeFd = -1;
  std::atomic<bool> stop{false};
  std::thread worker;
  std::vector<HeldOutcome> held;  // the worker's own
  std::mutex observerMutex;
  UhidTrafficObserver observer;

  void Run();
  void Wake() const;
  std::vector<UhidNode::Impl *> LiveNodes() const;
  int PollTimeout() const;
  void AnswerEvent(UhidNode::Impl &node);
  void Deliver(UhidNode::Impl &node, const UhidOutcome &outcome);
  void DeliverDue();
  bool Locate(const std::string &phys, UhidNodePaths &found, std::string &error) const;
  void UnplugProduct(UhidProduct &product);
  void Notify(const UhidNode &node, const ReportRecord &record);
};

void UhidBed::Impl::Wake() const {
  const uint64_t one = 1;
  // Any successful write makes the eventfd readable, which is all the worker needs.
  [[maybe_unused]] const ssize_t ignored = ::write(wakeFd, &one, sizeof one);
}

std::vector<UhidNode::Impl *> UhidBed::Impl::LiveNodes() const {
  // Collected under the bed lock and returned as pointers, so the worker can poll without holding
  // that lock.
  std::vector<UhidNode::Impl *> live;
  std::lock_guard lock(mutex);
  for (const auto &product : products) {
    for (std::size_t i = 0; i < product->InterfaceCount(); ++i) {
      UhidNode::Impl &node = *product->Interface(i).impl_;
      if (!node.gone.load()) live.push_back(&node);
    }
  }
  return live;
}

// The worker: waits for events of every live device and answers them.
void UhidBed::Impl::Run() {
  // The poll set is rebuilt every round, so it picks up nodes added since the last Wake and drops
  // nodes that have gone.
  std::vector<pollfd> fds;
  while (!stop.load()) {
    const std::vector<UhidNode::Impl *> live = LiveNodes();
    // The eventfd is always slot 0, so slot i belongs to live[i - 1].
    fds.assign(1, pollfd{wakeFd, POLLIN, 0});
    for (UhidNode::Impl *node : live) fds.push_back(pollfd{node->fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), PollTimeout()) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Due held replies go out before new events are read, including when poll returned only
    // because of its timeout.
    DeliverDue();
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      // Drains the counter so the next poll blocks again; the descriptor is non-blocking, so this
      // read never waits.
      [[maybe_unused]] const ssize_t ignored = ::read(wakeFd, &count, sizeof count);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      UhidNode::Impl &node = *live[i - 1];
      if (fds[i].revents & POLLIN) {
        AnswerEvent(node);
      } else if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        node.gone.store(true);  // the kernel let go of the device
      }
    }
  }
}

// Milliseconds until the first held outcome is due (rounded up), or -1.
int UhidBed::Impl::PollTimeout() const {
  if (held.empty()) return -1;
  auto due = held.front().due;
  for (const HeldOutcome &h : held) due = std::min(due, h.due);
  // A reply due in 2.3 ms gives 3; one already past due gives 0, so poll returns at once.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void UhidBed::Impl::AnswerEvent(UhidNode::Impl &node) {
  uhid_event event{};
  // One event per read. The timestamp is taken before waiting for the node lock, so the record
  // shows when the event arrived.
  const ssize_t got = ::read(node.fd, &event, sizeof event);
  if (got <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  std::unique_lock lock(node.mutex);
  if (node.gone.load()) return;
  UhidOutcome outcome = node.reports.Answer(event, now);
  // The record is stored under the node lock, and the observer is called only after that lock is
  // released.
  if (outcome.record) node.records.push_back(*outcome.record);
  lock.unlock();

  if (outcome.record) Notify(*node.self, *outcome.record);
  if (outcome.delay.count() > 0) {
    // The kernel sends this device nothing else until it has the answer or
    // gives up; the other devices go on meanwhile.
    const auto due = now + outcome.delay;
    // Only this thread adds to or removes from held, so it needs no lock.
    held.push_back(HeldOutcome{&node, std::move(outcome), due});
    return;
  }
  Deliver(node, outcome);
}

// Sends the reply, then takes the product away when the outcome says so.
void UhidBed::Impl::Deliver(UhidNode::Impl &node, const UhidOutcome &outcome) {
  if (outcome.action == UhidOutcome::Action::Reply) {
    // Written under the node lock and only while the node isn't gone, so no reply goes to a
    // destroyed device.
    std::lock_guard lock(node.mutex);
    if (node.gone.load()) return;
    WriteEvent(node.fd, outcome.reply);
  }
  if (outcome.action == UhidOutcome::Action::Unplug || outcome.unplugAfterReply) {
    // An unplug takes down every interface of the product, not only this one.
    std::lock_guard bedLock(mutex);
    if (node.productIndex < products.size()) UnplugProduct(*products[node.productIndex]);
  }
}

void UhidBed::Impl::DeliverDue() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<HeldOutcome> due;
  for (auto it = held.begin(); it != held.end();) {
    // Due entries are moved out first and then delivered in their order in held.
    if (it->due <= now) {
      due.push_back(std::move(*it));
      it = held.erase(it);
    } else {
      ++it;
    }
  }
  for (const HeldOutcome &h : due) Deliver(*h.node, h.outcome);
}

// Finds the hid device the kernel made for the device with phys, and its
// hidraw node, waiting until /dev has the node.
bool UhidBed::Impl::Locate(const std::string &phys, UhidNodePaths &found, std::string &error) const {
  namespace fs = std::filesystem;
  // Polls until the node shows up or kNodeWait passes; a directory that can't be read counts as
  // not found yet.
  const fs::path devices = fs::path(paths.sys) / "bus" / "hid" / "devices";
  const auto deadline = std::chrono::steady_clock::now() + kNodeWait;
  do {
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(devices, ec)) {
      // HID_PHYS carries the pid, port and interface, so only this process's device for this
      // interface matches.
      if (UeventValue(entry.path() / "uevent", "HID_PHYS") != phys) continue;
      for (const fs::directory_entry &raw : fs::directory_iterator(entry.path() / "hidraw", ec)) {
        const std::string name = raw.path().filename();
        const std::string devicePath = "/dev/" + name;
        struct stat st {};
        // The hidraw entry can be in sysfs before /dev has the node, so it is skipped until stat
        // finds the node.
        if (::stat(devicePath.c_str(), &st) != 0) continue;
        // canonical resolves the bus entry to the device's real directory; its name becomes the
        // hid name, and the hidraw path is built under it.
        const fs::path hid = fs::canonical(entry.path(), ec);
        found.hidName = hid.filename();
        found.sysPath = (hid / "hidraw" / name).string();
        found.devicePath = devicePath;
        return true;
      }
    }
    std::this_thread::sleep_for(kNodePoll);
  } while (std::chrono::steady_clock::now() < deadline);
  error = "the kernel made no hidraw node for " + phys + " (are uhid and hid-generic loaded?)";
  return false;
}

void UhidBed::Impl::UnplugProduct(UhidProduct &product) {
  // Callers hold the bed lock, except the destructor after the worker has stopped; Destroy acts at
  // most once per node.
  for (std::size_t i = 0; i < product.InterfaceCount(); ++i) product.Interface(i).impl_->Destroy();
}

void UhidBed::Impl::Notify(const UhidNode &node, const ReportRecord &record) {
  std::lock_guard lock(observerMutex);
  // Runs on the worker thread; the lock keeps SetTrafficObserver from replacing the observer
  // during a call.
  if (observer) observer(node, record);
}

// ---------------------------------------------------------------------------

UhidNode::UhidNode(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->self = this; }
UhidNode::~UhidNode() = default;

const std::string &UhidNode::DevicePath() const { return impl_->devicePath; }
const std::string &UhidNode::HidName() const { return impl_->hidName; }
const std::string &UhidNode::SysPath() const { return impl_->sysPath; }
uint16_t UhidNode::VendorId() const { return impl_->vendorId; }
uint16_t UhidNode::ProductId() const { return impl_->productId; }

// Returns a copy, so the worker can keep recording while the caller reads it.
std::vector<ReportRecord> UhidNode::Reports() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

void UhidNode::ClearReports() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
}

void UhidNode::SetFaults(const FaultPlan &plan) {
  std::lock_guard lock(impl_->mutex);
  impl_->reports.SetFaults(plan);
}

bool UhidNode::Gone() const { return impl_->gone.load(); }

void UhidNode::WithModel(const std::function<void(DeviceModel *)> &fn) {
  std::lock_guard lock(impl_->mutex);
  // fn runs under the lock the worker holds while answering, so it never sees the model in the
  // middle of a report.
  fn(impl_->reports.Model());
}

// Goes through the bed so the bed lock is taken around the unplug.
void UhidProduct::Unplug() { bed_->UnplugProduct(index_); }

bool UhidProduct::Gone() const {
  // A product with no nodes counts as gone.
  for (const auto &node : nodes_) {
    if (!node->Gone()) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

UhidBed::UhidBed(UhidPaths paths) : impl_(std::make_unique<Impl>()) {
  impl_->paths = std::move(paths);
  // A trial open reports a missing or inaccessible uhid device at construction; each interface
  // later opens its own descriptor.
  const int probe = ::open(impl_->paths.uhid.c_str(), O_RDWR | O_CLOEXEC);
  if (probe < 0) {
    error_ = Errno("cannot open " + impl_->paths.uhid);
    return;
  }
  ::close(probe);
  impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wakeFd < 0) {
    error_ = Errno("eventfd");
    return;
  }
  // Started last, so the worker is joinable only when set-up succeeded, which the destructor
  // checks.
  impl_->worker = std::thread([impl = impl_.get()] { impl->Run(); });
}

UhidBed::~UhidBed() {
  if (impl_->worker.joinable()) {
    // stop is set before the wake, so the woken worker sees it and leaves its loop.
    impl_->stop.store(true);
    impl_->Wake();
    impl_->worker.join();
  }
  // With the worker joined, nothing else touches the nodes, so they are destroyed and their
  // descriptors closed without locks.
  for (const auto &product : impl_->products) {
    impl_->UnplugProduct(*product);
    for (std::size_t i = 0; i < product->InterfaceCount(); ++i) {
      const int fd = product->Interface(i).impl_->fd;
      if (fd >= 0) ::close(fd);
    }
  }
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
}

UhidProduct *UhidBed::AddProduct(ProductSpec def, std::string &error) {
  if (!Ok()) {
    error = error_;
    return nullptr;
  }
  error = ProductSpecProblem(def);
  if (!error.empty()) return nullptr;

  auto product = std::make_unique<UhidProduct>();
  product->bed_ = this;
  UhidProduct *plugged = product.get();
  {
    std::lock_guard lock(impl_->mutex);
    // The index is the product's slot for good; products are never removed from the list.
    product->index_ = impl_->products.size();
    // A port counts as taken only while its product isn't gone, so an unplugged product's port can
    // be used again.
    const auto taken = [&](const std::string &port) {
      for (std::size_t p = 0; p < impl_->products.size(); ++p) {
        if (impl_->ports[p] == port && !impl_->products[p]->Gone()) return true;
      }
      return false;
    };
    BusPlace place;
    // Returns while holding the lock, with nothing added; the unique_ptr frees the product.
    if (!ChooseBusPlace(def.port, impl_->nextPort, taken, place, error)) return nullptr;
    for (std::size_t i = 0; i < def.interfaces.size(); ++i) {
      InterfaceSpec &interface = def.interfaces[i];
      auto node = std::make_unique<UhidNode::Impl>(std::move(interface.model), interface.featureReportBytes);
      node->bed = impl_.get();
      node->productIndex = product->index_;
      node->vendorId = def.vendorId;
      node->productId = def.productId;
      // As usbhid writes it, with the process in the bus's name: the node
      // is found by it among the hid devices of every process.
      node->phys = "usb-kvnsim." + std::to_string(::getpid()) + "-" + place.port + "/input" + std::to_string(i);
      node->fd = ::open(impl_->paths.uhid.c_str(), O_RDWR | O_CLOEXEC);
      if (node->fd < 0) {
        error = Errno("cannot open " + impl_->paths.uhid);
        // A failed node is still kept, marked gone, so interface indices match the spec; the loop
        // stops after it.
        node->gone.store(true);
      } else if (!WriteEvent(node->fd, MakeCreateEvent(def, interface, node->phys))) {
        error = Errno("the kernel refused the device");
        node->gone.store(true);
      }
      product->nodes_.push_back(std::unique_ptr<UhidNode>(new UhidNode(std::move(node))));
      if (!error.empty()) break;
    }
    // Added even after a failure so the index stays taken; the code below then unplugs it.
    impl_->products.push_back(std::move(product));
    impl_->ports.push_back(place.port);
  }
  // Wakes the worker so it polls the new descriptors and answers the kernel's events while Locate
  // waits.
  impl_->Wake();

  for (std::size_t i = 0; error.empty() && i < plugged->InterfaceCount(); ++i) {
    UhidNode::Impl &node = *plugged->Interface(i).impl_;
    UhidNodePaths found;
    // Runs outside the bed lock, since each search may wait up to kNodeWait.
    if (!impl_->Locate(node.phys, found, error)) break;
    std::lock_guard lock(node.mutex);
    node.devicePath = found.devicePath;
    node.hidName = found.hidName;
    node.sysPath = found.sysPath;
    // The model is attached only once the paths are set, under the node lock like every model
    // call.
    if (node.reports.Model() != nullptr) node.reports.Model()->Attach(node);
  }
  if (error.empty()) return plugged;

  // Taken away again; its slot stays, so that the other products keep their index.
  std::lock_guard lock(impl_->mutex);
  impl_->UnplugProduct(*plugged);
  return nullptr;
}

std::size_t UhidBed::ProductCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->products.size();
}

UhidProduct &UhidBed::ProductAt(std::size_t index) {
  std::lock_guard lock(impl_->mutex);
  // The reference stays valid after the lock is released because each product stays in its own
  // unique_ptr and is never removed.
  return *impl_->products.at(index);
}

void UhidBed::SetTrafficObserver(UhidTrafficObserver observer) {
  std::lock_guard lock(impl_->observerMutex);
  impl_->observer = std::move(observer);
}

void UhidBed::UnplugProduct(std::size_t index) {
  std::lock_guard lock(impl_->mutex);
  // An index past the end is ignored.
  if (index < impl_->products.size()) impl_->UnplugProduct(*impl_->products[index]);
}

}  // namespace kvn::sim
