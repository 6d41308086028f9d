// SPDX-License-Identifier: GPL-2.0-or-later
// A FUSE file system of one file whose every read fails with EIO, as a
// dying USB disk or a NAS that lost its disk answers: for the recovery's
// read-error test. It speaks the kernel's FUSE protocol on /dev/fuse itself
// (no library), mounts at the folder given, says "mounted", and serves
// until it is unmounted. The file is "take" in the root, 2 MiB long, so
// that its size alone never marks it as a bare header. With --hang it
// answers nothing after mounting, as a network share whose server went
// away: whoever touches it waits until this process ends. Run it as root
// in the test's mount namespace.
#include <linux/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t fileNode = 2;
constexpr uint64_t fileSize = 2 * 1024 * 1024;

int device = -1;

void reply(uint64_t unique, int error, const void *body = nullptr, size_t length = 0)
{
	fuse_out_header header = {};
	header.len = uint32_t(sizeof(header) + (error ? 0 : length));
	header.error = -error;
	header.unique = unique;
	char out[sizeof(header) + 512];
	if (header.len > sizeof(out))
		return;
	std::memcpy(out, &header, sizeof(header));
	if (!error && length)
		std::memcpy(out + sizeof(header), body, length);
	if (write(device, out, header.len) < 0) {
		// The request was interrupted; nothing waits for this answer.
	}
}

fuse_attr attributesOf(uint64_t node)
{
	fuse_attr attr = {};
	attr.ino = node;
	attr.nlink = 1;
	attr.blksize = 4096;
	if (node == fileNode) {
		attr.mode = S_IFREG | 0644;
		attr.size = fileSize;
		attr.blocks = fileSize / 512;
	} else {
		attr.mode = S_IFDIR | 0755;
		attr.nlink = 2;
	}
	return attr;
}

} // namespace

int main(int argc, char **argv)
{
	const bool hang = argc == 3 && std::strcmp(argv[2], "--hang") == 0;
	if (argc != 2 && !hang)
		return 2;
	device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
	if (device < 0)
		return 1;
	const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
	if (mount("tandrel-eio", argv[1], "fuse.tandrel-eio", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
		std::perror("mount");
		return 1;
	}
	std::puts("mounted");
	std::fflush(stdout);

	std::vector<char> buffer(1 << 20);
	for (;;) {
		const ssize_t length = read(device, buffer.data(), buffer.size());
		if (length < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
			continue;
		if (length < ssize_t(sizeof(fuse_in_header)))
			return 0;
		fuse_in_header in;
		std::memcpy(&in, buffer.data(), sizeof(in));
		const char *body = buffer.data() + sizeof(in);
		if (hang && in.opcode != FUSE_INIT && in.opcode != FUSE_DESTROY)
			continue;
		switch (in.opcode) {
		case FUSE_INIT: {
			fuse_init_out init = {};
			init.major = FUSE_KERNEL_VERSION;
			init.minor = FUSE_KERNEL_MINOR_VERSION;
			init.max_readahead = 65536;
			init.max_write = 65536;
			reply(in.unique, 0, &init, sizeof(init));
			break;
		}
		case FUSE_LOOKUP: {
			if (in.nodeid != FUSE_ROOT_ID || std::strcmp(body, "take") != 0) {
				reply(in.unique, ENOENT);
				break;
			}
			fuse_entry_out entry = {};
			entry.nodeid = fileNode;
			entry.attr = attributesOf(fileNode);
			reply(in.unique, 0, &entry, sizeof(entry));
			break;
		}
		case FUSE_GETATTR: {
			fuse_attr_out attr = {};
			attr.attr = attributesOf(in.nodeid);
			reply(in.unique, 0, &attr, sizeof(attr));
			break;
		}
		case FUSE_OPEN:
		case FUSE_OPENDIR: {
			fuse_open_out opened = {};
			opened.fh = 1;
			opened.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
			reply(in.unique, 0, &opened, sizeof(opened));
			break;
		}
		case FUSE_READ:
			reply(in.unique, in.nodeid == fileNode ? EIO : 0);
			break;
		case FUSE_READDIR:
		case FUSE_RELEASE:
		case FUSE_RELEASEDIR:
		case FUSE_FLUSH:
		case FUSE_ACCESS:
			reply(in.unique, 0);
			break;
		case FUSE_STATFS: {
			fuse_statfs_out statfs = {};
			statfs.st.bsize = 4096;
			statfs.st.namelen = 255;
			reply(in.unique, 0, &statfs, sizeof(statfs));
			break;
		}
		case FUSE_FORGET:
		case FUSE_BATCH_FORGET:
		case FUSE_INTERRUPT:
			break;
		case FUSE_DESTROY:
			reply(in.unique, 0);
			return 0;
		default:
			reply(in.unique, ENOSYS);
			break;
		}
	}
}
