document.body.textContent = "Preact was not installed when this client was built.";
