// What other areas (the listing page) use of the screenshot editor.
export { default as SlideEditor, type SlideEditorProps } from './SlideEditor';
export { default as SlidePreview, type SlidePreviewProps } from './SlidePreview';
export { default as RichTextEditor } from './RichTextEditor';
export { default as ResponsiveImageEditor } from './ResponsiveImageEditor';
export { projectPalette, backgroundColour } from './richText';
export { slideDataUrl, slideThumbnail, slideCanvas } from './render';
export { editorStore, imageSources } from './editorStore';
export { compressImage } from './compress';
export { slideFiles, type SlideFiles } from './slideFiles';
