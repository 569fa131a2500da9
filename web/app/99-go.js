// Runs last, once every module of the panel is defined.
Host.call('theme').then(setTheme, () => {});
boot();
