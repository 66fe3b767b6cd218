# The two commands a new user runs: `make demo` and `make test`.
BUILD   ?= build
PREFIX  ?= $(HOME)/.clap
DEPS    := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
           libsndfile1-dev libcairo2-dev libx11-dev libstb-dev qtractor \
           fluidsynth fluid-soundfont-gm jackd2 libjack-jackd2-dev xvfb xauth fonts-dejavu-core libxtst-dev \
           help2man dpkg-dev file desktop-file-utils appstream qemu-user ngspice
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build test demo verify install uninstall package panel clean

all: build

# Install the Debian packages that are missing (nothing when all are present): one line per
# step; apt's output goes to $(BUILD)/apt.log, shown only when a step fails.
deps:
	@missing=""; for p in $(DEPS); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  mkdir -p $(BUILD); log=$(BUILD)/apt.log; : > $$log; \
	  step() { printf '%s ... ' "$$1"; shift; \
	    if "$$@" >>$$log 2>&1; then echo ok; else echo "failed; apt said ($$log):"; cat $$log; exit 1; fi; }; \
	  step "updating the package lists" $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update; \
	  step "installing$$missing" $(SUDO) env DEBIAN_FRONTEND=noninteractive \
	    apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

install: build
	mkdir -p $(PREFIX)
	cp $(BUILD)/kestova-zel100.clap $(PREFIX)/
	@echo "installed $(PREFIX)/kestova-zel100.clap"

uninstall:
	rm -f $(PREFIX)/kestova-zel100.clap
	@echo "removed $(PREFIX)/kestova-zel100.clap"

# The Debian package and the release archive, in $(BUILD).
package: build
	cmake --build $(BUILD) --target package
	@ls -1 $(BUILD)/kestova-zel100_*.deb $(BUILD)/kestova-zel100-*-linux-x86_64.tar.gz

demo: install
	@echo; echo "== The plug-in as a host sees it"; \
	$(BUILD)/zel-render --info $(PREFIX)/kestova-zel100.clap
	@echo; echo "== Its parameters"; \
	$(BUILD)/zel-render --list-params $(PREFIX)/kestova-zel100.clap
	@echo; echo "== Its presets"; \
	$(BUILD)/zel-render --list-presets $(PREFIX)/kestova-zel100.clap
	@echo; echo "== A guitar phrase through the amp (out/)"; \
	tools/demo.sh $(BUILD) $(PREFIX)/kestova-zel100.clap
	@echo; echo "== The editor, as a host opens it (out/editor.png)"; \
	mkdir -p out && xvfb-run -a -s "-screen 0 2800x1600x24" \
	  $(BUILD)/zel-shot $(PREFIX)/kestova-zel100.clap out/editor.png --wait 3

# The engine's exact path against ngspice at the three settings of the demo (tools/demo.sh):
# out/verify/SETTING/report.md with its plots and the decks, raw files and logs behind it.
VERIFY_OUT ?= out/verify
verify: build
	$(BUILD)/zel-probe verify --set overdrive=0 --set crunch=0 --set preampNormal=4 --set masterNormal=7 \
	  $(VERIFY_OUT)/clean
	$(BUILD)/zel-probe verify --set overdrive=0 --set crunch=1 --set preampNormal=7 --set masterNormal=4 \
	  $(VERIFY_OUT)/crunch
	$(BUILD)/zel-probe verify --set overdrive=1 --set preampOverdrive=10 --set masterOverdrive=6 \
	  $(VERIFY_OUT)/highgain
	@echo "reports: $(VERIFY_OUT)/clean/report.md $(VERIFY_OUT)/crunch/report.md $(VERIFY_OUT)/highgain/report.md"

# Redraws the front-panel picture that the module embeds (commit the result).
panel: build
	$(BUILD)/zel-panel assets/zel_panel.jpg

clean:
	rm -rf $(BUILD) $(BUILD)-asan
